/*
 * Lowers the soft RLIMIT_FSIZE of the process to the file's current size; lift() restores the
 * saved limit once.
 */
#include "tests/support/FileSizeLimit.h"

#include <QFileInfo>

FileSizeLimit::FileSizeLimit(const QString &file)
{
    getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit limit = m_previous;
    limit.rlim_cur = rlim_t(QFileInfo(file).size());
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void FileSizeLimit::lift()
{
    if (m_active)
        setrlimit(RLIMIT_FSIZE, &m_previous);
    m_active = false;
}
