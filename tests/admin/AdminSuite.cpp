#include "AdminSuite.h"

#include "DesktopFixture.h"
#include "ProgramState.h"

void AdminSuite::initTestCase()
{
    DesktopFixture::isolateUserFolders(m_userFolders.path());
}

void AdminSuite::cleanup()
{
    CheckingRunning = false;
}
