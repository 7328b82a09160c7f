/*
 * Captures a rectangle of the X root window as a Format_RGB32 QImage over a connection that
 * belongs to this object alone. Connect opens that connection for the default screen and checks
 * that the root visual's pixels already have the RGB32 layout. It also notes whether MIT-SHM may
 * be tried. Take, holding FLock, reads the root's current size, blackens what lies outside it and
 * hands the inside part to CopyArea, which uses the shared segment from ReserveSharedMemory or a
 * plain GetImage reply; both paths end in CopyRows. One failed shared-memory step turns
 * FShmOffered off for the rest of the object's life.
 */
#include "x11_desktop_picture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// xcb replies and errors are malloc'd by the library, so TReply frees them with std::free when it
// goes out of scope.
struct TFreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

// Four bytes per pixel match the 32 bits per pixel that HasRgb32Pixels requires; AllPlanes asks
// the server for every bit plane.
constexpr std::uint32_t BytesPerPixel = 4;
constexpr std::uint32_t AllPlanes = ~0U;
// The X pixel's top byte is unused; setting it makes every copied pixel opaque.
constexpr std::uint32_t OpaqueAlpha = 0xFF000000U;

// xcb returns a null reply with a null error when the connection itself has failed, so null is
// read as a broken connection.
std::string ErrorText(const xcb_generic_error_t* error) {
    if (error == nullptr)
        return "the X connection is broken";
    return "X error " + std::to_string(error->error_code) + " (request " +
           std::to_string(error->major_code) + ")";
}

// Root pixels as Format_RGB32 reads them: 32 bits each, red, green and blue in bytes 2, 1 and 0
// of a word in this machine's byte order.
bool HasRgb32Pixels(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // CopyRows reads each pixel with memcpy into a native uint32, which gives the right channels
    // only when the server's byte order is the machine's own.
    const auto nativeOrder = std::endian::native == std::endian::little ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                        : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != nativeOrder)
        return false;
    bool format = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        // Only the pixmap format of the root depth counts; with 32 bits and a 32-bit scanline pad,
        // rows carry no padding.
        if (formats.data->depth == screen->root_depth)
            format = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
    if (!format)
        return false;
    // The root visual must put red, green and blue in the bytes 0xRRGGBB expects; a root visual
    // not found among the allowed depths is refused.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* visual = visuals.data;
            if (visual->visual_id == screen->root_visual)
                return visual->red_mask == 0xFF0000U && visual->green_mask == 0xFF00U &&
                       visual->blue_mask == 0xFFU;
        }
    }
    return false;
}

// Rows of width pixels, stride apart, into picture at offset; opaque, as Format_RGB32 wants.
void CopyRows(const std::uint8_t* rows, std::size_t stride, int width, int height, QImage& picture,
              QPoint offset) {
    // memcpy avoids unaligned 32-bit reads from the reply buffer. Example: with offset (10,5),
    // source row 0 goes to scanline 5 starting at pixel 10.
    for (int row = 0; row < height; ++row) {
        const auto* source = rows + static_cast<std::size_t>(row) * stride;
        auto* target = reinterpret_cast<std::uint32_t*>(picture.scanLine(offset.y() + row)) +
                       offset.x();
        for (int column = 0; column < width; ++column) {
            std::uint32_t pixel;
            std::memcpy(&pixel, source + static_cast<std::size_t>(column) * BytesPerPixel,
                        sizeof pixel);
            target[column] = pixel | OpaqueAlpha;
        }
    }
}

}  // namespace

std::unique_ptr<TX11DesktopPicture> TX11DesktopPicture::Connect(std::string& failure,
                                                                TTransfer transfer) {
    // With a null display name xcb uses DISPLAY and stores the default screen's number here.
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even on failure, so it is disconnected before
    // returning.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        failure = "no connection to the X display";
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    // Walks to the default screen; if there are fewer screens, rem ends at 0 and Connect fails
    // below.
    for (int skipped = 0; skipped < screenNumber && screens.rem; ++skipped)
        xcb_screen_next(&screens);
    if (screens.rem == 0 || !HasRgb32Pixels(setup, screens.data)) {
        xcb_disconnect(connection);
        failure = "the desktop's pixels are not 32-bit RGB";
        return nullptr;
    }
    std::unique_ptr<TX11DesktopPicture> picture(
        new TX11DesktopPicture(connection, screens.data->root));
    // The extension data is cached by xcb after its first query; present is nonzero only when the
    // server has MIT-SHM.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    picture->FShmOffered =
        transfer == TTransfer::SharedMemoryWhenOffered && shm != nullptr && shm->present != 0;
    return picture;
}

TX11DesktopPicture::TX11DesktopPicture(xcb_connection_t* connection, std::uint32_t root)
    : FConnection(connection), FRoot(root) {}

// The segment is detached first, because detaching sends a request on FConnection.
TX11DesktopPicture::~TX11DesktopPicture() {
    DetachSharedMemory();
    xcb_disconnect(FConnection);
}

// False after a failed reserve, because that clears FShmOffered.
bool TX11DesktopPicture::SharedMemoryUsed() {
    const std::lock_guard lock(FLock);
    return FShmOffered && FShmSegment != 0;
}

QImage TX11DesktopPicture::Take(const QRect& area, std::string& failure) {
    const std::lock_guard lock(FLock);
    if (area.isEmpty()) {
        failure = "the area is empty";
        return {};
    }
    xcb_generic_error_t* error = nullptr;
    // The root's geometry is read on every call, so a resized screen is seen at once.
    const TReply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(
        FConnection, xcb_get_geometry(FConnection, FRoot), &error));
    if (!root) {
        failure = ErrorText(error);
        std::free(error);
        return {};
    }
    QImage picture(area.size(), QImage::Format_RGB32);
    if (picture.isNull()) {
        failure = "no memory for the picture";
        return {};
    }
    // Example: the area (-10,0,100,50) on a 1920x1080 root gives inside (0,0,90,50) and offset
    // (10,0); the first ten columns stay black.
    const QRect inside = area.intersected(QRect(0, 0, root->width, root->height));
    if (inside != area)
        picture.fill(Qt::black);
    // When the area lies wholly outside the root, the picture is returned all black and no pixels
    // are requested.
    if (!inside.isEmpty() && !CopyArea(inside, picture, inside.topLeft() - area.topLeft(), failure))
        return {};
    return picture;
}

bool TX11DesktopPicture::CopyArea(const QRect& area, QImage& picture, QPoint offset,
                                  std::string& failure) {
    // Example: 100 by 50 pixels need 100 × 50 × 4 = 20000 bytes.
    const std::size_t bytes = static_cast<std::size_t>(area.width()) * area.height() * BytesPerPixel;
    // When no segment can be reserved, the same call falls back to GetImage.
    if (FShmOffered && ReserveSharedMemory(bytes))
        return CopyAreaShared(area, picture, offset, failure);
    xcb_generic_error_t* error = nullptr;
    const TReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        FConnection,
        xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot,
                      static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                      static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), AllPlanes),
        &error));
    if (!image) {
        failure = ErrorText(error);
        std::free(error);
        return false;
    }
    // The reply's length is checked before CopyRows reads width × height × 4 bytes from it.
    if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < bytes) {
        failure = "the X server sent a short picture";
        return false;
    }
    CopyRows(xcb_get_image_data(image.get()), area.width() * BytesPerPixel, area.width(),
             area.height(), picture, offset);
    return true;
}

bool TX11DesktopPicture::CopyAreaShared(const QRect& area, QImage& picture, QPoint offset,
                                        std::string& failure) {
    xcb_generic_error_t* error = nullptr;
    // The server writes the pixels into the segment at offset 0; once the reply arrives, the data
    // is there to read.
    const TReply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
        FConnection,
        xcb_shm_get_image(FConnection, FRoot, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()),
                          static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), AllPlanes,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, FShmSegment, 0),
        &error));
    if (!image) {
        failure = ErrorText(error);
        std::free(error);
        return false;
    }
    CopyRows(static_cast<const std::uint8_t*>(FShmAddress), area.width() * BytesPerPixel,
             area.width(), area.height(), picture, offset);
    return true;
}

bool TX11DesktopPicture::ReserveSharedMemory(std::size_t bytes) {
    // The segment is only replaced when a larger area is asked for, so its size follows the
    // largest request so far.
    if (FShmSegment != 0 && bytes <= FShmBytes)
        return true;
    DetachSharedMemory();
    // Mode 0600 lets only this user's processes attach the segment.
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        FShmOffered = false;
        return false;
    }
    // This process only reads the segment; the server writes into it.
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        FShmOffered = false;
        return false;
    }
    // The checked request waits for the server's answer, so a refused attach is known before the
    // segment is used.
    const xcb_shm_seg_t segment = xcb_generate_id(FConnection);
    xcb_generic_error_t* error = xcb_request_check(
        FConnection, xcb_shm_attach_checked(FConnection, segment, static_cast<std::uint32_t>(id), 0));
    // Marked for removal once both sides are attached: it goes when the last one detaches,
    // also when this process ends without detaching.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        // A server on another machine, or one that may not reach this memory: GetImage from now.
        std::free(error);
        shmdt(address);
        FShmOffered = false;
        return false;
    }
    FShmSegment = segment;
    FShmAddress = address;
    FShmBytes = bytes;
    return true;
}

void TX11DesktopPicture::DetachSharedMemory() {
    if (FShmSegment == 0)
        return;
    // The detach request is flushed at once, because queued requests would otherwise stay in xcb's
    // output buffer.
    xcb_shm_detach(FConnection, FShmSegment);
    xcb_flush(FConnection);
    shmdt(FShmAddress);
    FShmSegment = 0;
    FShmAddress = nullptr;
    FShmBytes = 0;
}
