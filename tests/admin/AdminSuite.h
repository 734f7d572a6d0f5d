#pragma once

#include <QObject>
#include <QTemporaryDir>

// The base of the suites here: the per-user folders kept in a folder of the suite's own, and no
// check left running after a case that pretended one.
class AdminSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

private:
    QTemporaryDir m_userFolders;
};
