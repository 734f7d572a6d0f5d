#pragma once

#include <QString>

#include <sys/resource.h>

// While in force, `file` cannot grow past its size now, and no other file of this process past
// that size either: a write beyond it fails (EFBIG), as on a full disk. The process must ignore
// SIGXFSZ, or such a write ends it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(const QString &file);
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    void lift();
    bool isActive() const { return m_active; }

private:
    rlimit m_previous{};
    bool m_active = false;
};
