#pragma once

#include <QWidget>

class QToolButton;

// An up and a down button that hold a whole number within a range; the number is shown
// elsewhere (a box next to them), so the user can change it with the buttons alone.
class SpinButtons : public QWidget
{
    Q_OBJECT

public:
    SpinButtons(int minimum, int maximum, int value, QWidget *parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // Kept within the range; valueChanged follows when the value changes.
    void setValue(int value);
    void stepUp() { setValue(m_value + 1); }
    void stepDown() { setValue(m_value - 1); }

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

signals:
    void valueChanged(int value);

private:
    int m_minimum;
    int m_maximum;
    int m_value;
    QToolButton *m_up;
    QToolButton *m_down;
};
