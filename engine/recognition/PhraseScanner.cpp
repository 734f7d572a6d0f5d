/*
 * Builds the bucket table that scan reads and holds the exact match of one phrase at one position.
 */
#include "engine/recognition/PhraseScanner.h"

PhraseScanner::PhraseScanner(const QVector<QLatin1String> &phrases)
    : m_phrases(phrases), m_buckets(Letters * (Letters + 1))
{
    // Phrases shorter than two characters or not opening with a letter go into no bucket and are
    // never found; "no such user" goes to bucket 13 × 26 + 14.
    for (int i = 0; i < phrases.size(); ++i) {
        const QLatin1String phrase = phrases[i];
        if (phrase.size() < 2 || letterIndex(phrase[0].unicode()) < 0)
            continue;
        const int second = letterIndex(phrase[1].unicode());
        m_buckets[letterIndex(phrase[0].unicode()) * Letters + (second < 0 ? Letters : second)].append(i);
    }
}

namespace {

bool isBlank(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char16_t folded(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

} // namespace

qsizetype PhraseScanner::matchAt(QStringView text, qsizetype position, QLatin1String phrase)
{
    qsizetype t = position;
    for (qsizetype p = 0; p < phrase.size(); ++p) {
        const char16_t want = char16_t(phrase[p].unicode());
        // A blank in the phrase needs at least one white-space character and takes all that
        // follow: "user  unknown" matches "user unknown" with a length of 13.
        if (want == ' ') {
            if (t >= text.size() || !isBlank(text[t].unicode()))
                return 0;
            while (t < text.size() && isBlank(text[t].unicode()))
                ++t;
            continue;
        }
        if (t >= text.size() || folded(text[t].unicode()) != want)
            return 0;
        ++t;
    }
    return t - position;
}
