#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The handles libvlc gives out, opaque to the player: only the backend that made one knows what
// it points to.
struct TVlcInstance;
struct TVlcMedia;
struct TVlcPlayer;

// What the camera player asks of libvlc. The player owns one backend and keeps the handles;
// each handle goes back to the backend that made it, and is released once.
//
// Threads: Bind and the creation (NewInstance, NewMedia, NewPlayer, ReleaseMedia) come from the
// player's worker; SetWindow and Play from the GUI thread, only once the worker has handed the
// new player over; IsPlaying from the GUI thread and the player's worker; Stop and the releases
// from the player's worker, or from the player's destructor once its threads are joined. A
// backend takes calls from two threads at once, but never two for the same handle where one of
// them releases it. Calls other than Bind may throw std::exception; the player logs the message
// and goes on.
class TVlcBackend {
  public:
    virtual ~TVlcBackend() = default;

    // Loads and binds libvlc; false when there is none to use (the backend has said why in
    // the log). Called once, before anything else, on the player's worker.
    virtual bool Bind() = 0;
    // libvlc_new with these arguments, in this order; never null (throws instead).
    virtual TVlcInstance* NewInstance(const std::vector<std::string>& arguments) = 0;
    // The media of the stream's address; never null (throws instead).
    virtual TVlcMedia* NewMedia(TVlcInstance* instance, const std::string& address) = 0;
    // A player of the media, which it keeps for itself; never null (throws instead).
    virtual TVlcPlayer* NewPlayer(TVlcMedia* media) = 0;
    virtual void ReleaseMedia(TVlcMedia* media) = 0;
    // The player draws its picture into the panel (a native window or frames painted into it).
    virtual void SetWindow(TVlcPlayer* player, QWidget* panel) = 0;
    // Asks the player to play and returns at once; false when libvlc refused.
    virtual bool Play(TVlcPlayer* player) = 0;
    // Stops the player; may take as long as the stream needs to close.
    virtual void Stop(TVlcPlayer* player) = 0;
    virtual bool IsPlaying(TVlcPlayer* player) = 0;
    virtual void ReleasePlayer(TVlcPlayer* player) = 0;
    virtual void ReleaseInstance(TVlcInstance* instance) = 0;
};

// Where the controller gets the crew player's backend. Set last by SetVlcBackendFactory (tests
// set their own and clear it with an empty one); by default it gives the system's libvlc
// (TLibVlcBackend), and where that does not bind the player runs without libvlc.
using TVlcBackendFactory = std::function<std::unique_ptr<TVlcBackend>()>;
const TVlcBackendFactory& VlcBackendFactory();
void SetVlcBackendFactory(TVlcBackendFactory factory);
