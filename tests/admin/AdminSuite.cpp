/*
 * Points the per-user folders at the suite's temporary folder before the first test.
 */
#include "tests/admin/AdminSuite.h"

#include "tests/desktop/DesktopFixture.h"

void AdminSuite::initTestCase()
{
    DesktopFixture::isolateUserFolders(m_userFolders.path());
}
