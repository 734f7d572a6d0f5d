/*
 * Implements SpinButtons: two small arrow buttons stacked without margins. Their clicks step the
 * value by one through setValue, which keeps it within the range and emits valueChanged only when
 * it really changes.
 */
#include "kit/SpinButtons.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *arrowButton(Qt::ArrowType arrow, const char *name)
{
    auto *button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    // Auto-repeat keeps stepping while a button is held, and each repeat goes through the same
    // bound.
    button->setAutoRepeat(true);
    // NoFocus leaves keyboard focus on the box that shows the number.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(18, 12);
    return button;
}

} // namespace

SpinButtons::SpinButtons(int minimum, int maximum, int value, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_value(qBound(minimum, value, maximum)),
      m_up(arrowButton(Qt::UpArrow, "up")), m_down(arrowButton(Qt::DownArrow, "down"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, &SpinButtons::stepUp);
    connect(m_down, &QToolButton::clicked, this, &SpinButtons::stepDown);
}

void SpinButtons::setValue(int value)
{
    value = qBound(m_minimum, value, m_maximum);
    // At a bound, a further step comes back as the same value, so no signal is sent.
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}
