#pragma once

struct event_base;

// Runs the relay until the stop control: the event loop on a thread of its
// own, systemd told READY=1 once it runs and STOPPING=1 on stop. SIGTERM or
// SIGINT is the stop control; without systemd the relay simply runs in the
// foreground until then. Returns once the loop thread has ended.
namespace relay {

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it
// starts later, so that RunService can wait for them. Call before any thread.
void BlockStopSignals();

void RunService(event_base* loop);

}  // namespace relay
