#pragma once

// Calls to the GUI thread queued to the Qt application, as the program's dispatcher does, but
// with a shutdown switch of the holder's own (TScopedGuiDispatcher): a main form's shutdown
// begins it, and the next form starts afresh.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <utility>

#include "gui_thread.h"

namespace pelk_test {

class TQtTestDispatcher final : public TGuiDispatcher {
  public:
    bool IsGuiThread() const override {
        return QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    bool Post(std::function<void()> task) override {
        return QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                         Qt::QueuedConnection);
    }
};

}  // namespace pelk_test
