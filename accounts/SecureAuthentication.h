#pragma once

class QCheckBox;
class QRadioButton;

// The option "APOP" follows the box "User Secure Authentication" (New Account and Mail Server
// Info): selected and enabled when the box becomes checked, deselected and disabled when not.
void followSecureBox(QCheckBox *chkSecure, QRadioButton *opAPOP);
