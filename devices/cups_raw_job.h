#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "printer_status_watch.h"

// Raw jobs through CUPS: one job on one connection of its own, then the watch of its queue.
// Touches no shared state, so any thread may send; it blocks that thread while it works.

struct TCupsServer {
    std::string Host;  // a host name, an address, or the path of a local socket
    int Port = 0;
};

// CUPS's own choice: CUPS_SERVER, client.conf or the local socket, and the IPP port.
TCupsServer DefaultCupsServer();

// Sends the bytes as one raw job to the queue under the document name and watches the queue.
// A queue that cannot be asked about gives "ERROR : Couldn't open printer " and the name; a
// job that did not reach the spooler, or a problem that the watch sees, "ERROR no: " and the
// code. Every wait for the server ends after a few seconds, or soon after a stop. A stop before
// the document's last byte was written sets StoppedBeforeSpooled (and leaves a job that the
// spooler created for it to the caller); a later one ends the watch and sets nothing.
TRawJobResult SendRawJob(std::string_view printerName, std::string_view documentName,
                         std::string_view job, std::stop_token stop, const TCupsServer& server);

// Only hands the job to the queue, without the watch, and gives up at the deadline (on the
// program's monotonic clock): for the jobs that must still reach the spooler while the program
// ends. The same results as SendRawJob, without the watch's.
TRawJobResult SendRawJobUnwatched(std::string_view printerName, std::string_view documentName,
                                  std::string_view job,
                                  std::chrono::steady_clock::time_point deadline,
                                  const TCupsServer& server);

// Cancels a job of the queue on a connection of its own, giving up at the deadline; for a job
// that a stopped send left without its whole document.
void CancelRawJob(std::string_view printerName, int jobId,
                  std::chrono::steady_clock::time_point deadline, const TCupsServer& server);
