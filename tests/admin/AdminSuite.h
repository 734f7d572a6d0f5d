#pragma once

#include <QObject>
#include <QTemporaryDir>

// The base of the suites here: the per-user folders kept in a folder of the suite's own.
class AdminSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

private:
    QTemporaryDir m_userFolders;
};
