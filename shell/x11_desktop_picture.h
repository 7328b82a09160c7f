#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct xcb_connection_t;

// The X11 desktop's pixels through an X connection of its own, so that taking them holds no
// other thread: the GUI thread's connection and event loop stay free while the picture comes.
// The pixels come through MIT-SHM when the server shares memory with this process (no 8 MB
// reply on the socket), else through GetImage. Any thread may take pictures, one at a time.
class TX11DesktopPicture {
  public:
    enum class TTransfer { SharedMemoryWhenOffered, GetImageOnly };

    // Connects to the display DISPLAY names. Null, with the reason in failure, when there is no
    // connection or the root window's pixels are not 32-bit 0xRRGGBB in this machine's order.
    static std::unique_ptr<TX11DesktopPicture> Connect(
        std::string& failure, TTransfer transfer = TTransfer::SharedMemoryWhenOffered);
    ~TX11DesktopPicture();
    TX11DesktopPicture(const TX11DesktopPicture&) = delete;
    TX11DesktopPicture& operator=(const TX11DesktopPicture&) = delete;

    // The area in root-window pixels as a Format_RGB32 picture of its size; what lies beyond the
    // root window is black. Null, with the reason in failure, on an X error.
    QImage Take(const QRect& area, std::string& failure);
    // Whether the last picture came through shared memory.
    bool SharedMemoryUsed();

  private:
    TX11DesktopPicture(xcb_connection_t* connection, std::uint32_t root);
    void DetachSharedMemory();
    bool ReserveSharedMemory(std::size_t bytes);
    // Copies the root window's pixels of area (inside the root) into picture at offset.
    bool CopyArea(const QRect& area, QImage& picture, QPoint offset, std::string& failure);
    bool CopyAreaShared(const QRect& area, QImage& picture, QPoint offset, std::string& failure);

    std::mutex FLock;
    xcb_connection_t* FConnection;
    const std::uint32_t FRoot;
    // The server has MIT-SHM and attaching a segment has not failed yet.
    bool FShmOffered = false;
    // The shared segment: the X server's id, ours and its mapping; 0 and null without one.
    std::uint32_t FShmSegment = 0;
    int FShmId = -1;
    void* FShmAddress = nullptr;
    std::size_t FShmBytes = 0;
};
