#include "ui/dialog/input_hold.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace ui {

namespace {

// The events a user makes with the keyboard, the mouse or a touch screen.
bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

}  // namespace

InputHold::InputHold() { QCoreApplication::instance()->installEventFilter(this); }

InputHold::~InputHold() {
    QCoreApplication::instance()->removeEventFilter(this);
    for (Held& held : held_) {
        if (held.receiver) QCoreApplication::postEvent(held.receiver, held.event.release());
    }
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    // Input reaches a window first, and its widgets from there: held at the
    // window, nothing of it happens yet (no shortcut, no click).
    if (!watched->isWindowType() || !IsInput(event->type())) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            stop_ = stop_ || event->type() == QEvent::KeyPress;
            return true;  // taken: Escape stops, it does not also end the window
        }
    }
    held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

}  // namespace ui
