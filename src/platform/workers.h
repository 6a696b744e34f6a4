#pragma once
// How the parallel helper starts its worker threads. By default as std::thread; tests put in
// a factory that refuses, as a process, pid or address-space limit makes the system do.
#include <functional>
#include <thread>

using WorkerFactory = std::function<std::thread(std::function<void()> work)>;

// A worker the factory refuses (it throws, std::system_error at a system limit) is done
// without: the loops run on the threads there are, the calling thread alone at worst, and
// give the same bytes. Setting a factory stops the running workers, so the next loop starts
// its own; an empty one goes back to the default.
void SetWorkerFactory(WorkerFactory factory);
