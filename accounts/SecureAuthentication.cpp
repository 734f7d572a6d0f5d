/*
 * Sets the APOP option from the secure box; each check of the box reselects APOP, whatever was
 * chosen before.
 */
#include "SecureAuthentication.h"

#include <QCheckBox>
#include <QRadioButton>

void followSecureBox(QCheckBox *chkSecure, QRadioButton *opAPOP)
{
    if (chkSecure->isChecked()) {
        opAPOP->setChecked(true);
        opAPOP->setEnabled(true);
    } else {
        opAPOP->setEnabled(false);
        opAPOP->setChecked(false);
    }
}
