#include "data/AccessTokenSource.h"

namespace {

// Until accounts can sign in with OAuth 2.0, every such account needs a sign-in.
class NoAccessTokens : public AccessTokenSource
{
public:
    AccessTokenAnswer current(const QSqlDatabase &, int) override { return answer(); }
    AccessTokenAnswer renewed(const QSqlDatabase &, int) override { return answer(); }

private:
    static AccessTokenAnswer answer()
    {
        AccessTokenAnswer a;
        a.status = AccessTokenAnswer::Status::NeedsSignIn;
        a.reason = QStringLiteral("The account needs a sign-in.");
        return a;
    }
};

} // namespace

std::unique_ptr<AccessTokenSource> newAccessTokenSource()
{
    return std::make_unique<NoAccessTokens>();
}
