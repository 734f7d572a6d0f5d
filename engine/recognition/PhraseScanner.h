#pragma once

#include <QLatin1String>
#include <QStringView>
#include <QVector>

// Finds many fixed phrases in a text in one pass, ignoring letter case and letting every blank
// of a phrase stand for any run of white space (reports wrap their sentences anywhere). Phrases
// are lower-case ASCII and begin with a letter; they are found only where a word begins.
class PhraseScanner
{
public:
    struct Hit
    {
        int phrase;          // index into the phrases given
        qsizetype position;  // where it begins in the text
        qsizetype length;    // how many characters of the text it covers
    };

    explicit PhraseScanner(const QVector<QLatin1String> &phrases);

    // Calls `onHit(hit)` for every phrase found, in text order, until it returns false or the
    // text ends.
    template <typename OnHit>
    void scan(QStringView text, OnHit onHit) const
    {
        bool wordStart = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const int letter = letterIndex(c);
            if (letter >= 0 && wordStart && i + 1 < text.size()) {
                const int second = letterIndex(text[i + 1].unicode());
                const QVector<int> &bucket = m_buckets[letter * Letters + (second < 0 ? Letters : second)];
                for (int phrase : bucket) {
                    if (!mayMatchAt(text, i, m_phrases[phrase]))
                        continue;
                    const qsizetype length = matchAt(text, i, m_phrases[phrase]);
                    if (length && !onHit(Hit{phrase, i, length}))
                        return;
                }
            }
            wordStart = letter < 0 && !(c >= '0' && c <= '9') && c < 128;
        }
    }

    // The length of text `phrase` covers at `position`, or 0 when it is not there.
    static qsizetype matchAt(QStringView text, qsizetype position, QLatin1String phrase);

private:
    static constexpr int Letters = 26;

    // The characters after the two a bucket stands for, compared in place: most candidates
    // differ there, and that is cheaper than a call of matchAt. False only where matchAt finds
    // nothing.
    static bool mayMatchAt(QStringView text, qsizetype position, QLatin1String phrase)
    {
        if (phrase[1] == QLatin1Char(' '))
            return true;
        for (qsizetype p = 2; p < 4 && p < phrase.size(); ++p) {
            const qsizetype t = position + p;
            if (t >= text.size())
                return false;
            const char16_t want = char16_t(phrase[p].unicode());
            const char16_t c = text[t].unicode();
            if (want == ' ')
                return c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if ((c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c) != want)
                return false;
        }
        return true;
    }

    static int letterIndex(char16_t c)
    {
        if (c >= 'a' && c <= 'z')
            return c - 'a';
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        return -1;
    }

    QVector<QLatin1String> m_phrases;
    // Phrases by their first letter and second character (a letter, or anything else).
    QVector<QVector<int>> m_buckets;
};
