#pragma once

#include <QString>

// What the program writes holds account data, so it is for its user alone: files are made
// readable and writable by the owner only (0600), folders usable by the owner only (0700).

// Sets the owner-only mode on an existing file or folder. False when the mode cannot be set.
bool restrictToOwner(const QString &path);
// Copies `from` to a new file `to` with the owner-only mode (never the source's mode).
bool copyFileForOwner(const QString &from, const QString &to);
// Creates `path` with its missing parents and gives the folder itself the owner-only mode.
bool makeFolderForOwner(const QString &path);
