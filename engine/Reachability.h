#pragma once

#include <QString>

// Tells a dead mail server from a dead internet connection after a failed download.

// True when `url` answers over HTTP (any status), fetched past every cache through the
// system's proxy settings, waiting at most `timeoutSeconds`. An unexpected failure counts
// as reachable, so that a fault of the probe never abandons an account.
bool IsURLReachable(const QString &url, int timeoutSeconds);
// The server text unchanged as a URL, then the installation's reachability page.
bool IsConnectionAvailable(const QString &server, int timeoutSeconds);
