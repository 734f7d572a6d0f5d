#pragma once

#include <QString>

class QFileDevice;

// What the program writes holds account data, so it is for its user alone: files are made
// readable and writable by the owner only (0600), folders usable by the owner only (0700).

// Sets the owner-only mode on an existing file or folder. False when the mode cannot be set.
bool restrictToOwner(const QString &path);
// The same for a file just opened, before anything is written to it; for a QSaveFile it is the
// temporary file, whose mode the finished file keeps. (A QSaveFile makes a new file with the
// umask's mode, and a replaced one with the mode of the file it replaces.)
bool restrictToOwner(QFileDevice &file);
// Copies `from` to a new file `to` with the owner-only mode (never the source's mode).
bool copyFileForOwner(const QString &from, const QString &to);
// Creates `path` with its missing parents and gives the folder itself the owner-only mode.
bool makeFolderForOwner(const QString &path);
