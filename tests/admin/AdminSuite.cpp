#include "AdminSuite.h"

#include "DesktopFixture.h"

void AdminSuite::initTestCase()
{
    DesktopFixture::isolateUserFolders(m_userFolders.path());
}
