#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <string>

#include "display_canvas.h"
#include "order_engine.h"
#include "screen_controller.h"

namespace pelk_bench {

// The main form's part: the off-screen bitmap, a paint that renders when the controller asks
// for it, and invalidations that queue one paint for the next turn of the event loop.
class TBenchWindow {
  public:
    TBenchWindow(int width, int height) : FCanvas(width, height) {}

    TZQ_ContainerParent Parent() {
        TZQ_ContainerParent parent;
        parent.ClientRect = [this] { return FCanvas.ClientRect(); };
        parent.Repaint = [this] { Paint(); };
        parent.Invalidate = [this] { QueuePaint(); };
        parent.RepaintTimer = &FRepaintTimer;
        parent.WindowBounds = [this] {
            return TControlBounds{0, 0, FCanvas.Width(), FCanvas.Height()};
        };
        parent.SetWindowBounds = [this](const TControlBounds& bounds) {
            FCanvas.SetSize(bounds.Width, bounds.Height);
        };
        return parent;
    }

    void SetContainer(TZQ_Container* container) { FContainer = container; }
    const TDisplayCanvas& Canvas() const { return FCanvas; }
    // The amount to pay that the last render drew.
    const std::string& RenderedTotal() const { return FRenderedTotal; }
    void ForgetRenderedTotal() { FRenderedTotal.clear(); }

    // A render of what the container shows now, as a repaint without a new order makes it.
    void Repaint() {
        if (FContainer != nullptr)
            FContainer->Render(FCanvas);
    }

  private:
    void QueuePaint() {
        if (FPaintQueued)
            return;
        FPaintQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                FPaintQueued = false;
                Paint();
            },
            Qt::QueuedConnection);
    }

    void Paint() {
        if (FContainer == nullptr || !FContainer->NeedRepaint)
            return;
        FContainer->Render(FCanvas);
        FRenderedTotal = FContainer->OrderEngine()->OrderTotal_ToPay;
    }

    TDisplayCanvas FCanvas;
    QTimer FRepaintTimer;
    TZQ_Container* FContainer = nullptr;
    bool FPaintQueued = false;
    std::string FRenderedTotal;
};

}  // namespace pelk_bench
