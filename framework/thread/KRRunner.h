#pragma once
// The two runners used everywhere to move work between threads.

#include <functional>

// On the main thread: runs `block` at once, before returning. Elsewhere: queues it
// on the main queue and returns. A null block does nothing.
void KRRunBlockOnMainThread(std::function<void()> block);
// Queues `block` on the global queue (default priority) and returns.
void KRRunBlockInBackground(std::function<void()> block);
