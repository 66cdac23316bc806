/*
 * Hands blocks to the platform's queues; only the main-thread runner can run one inline, so its
 * callers must expect either order.
 */
#include "framework/thread/KRRunner.h"

#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"

void KRRunBlockOnMainThread(std::function<void()> block) {
  if (!block) return;
  if (os::RunLoop::isMainThread()) {
    block();
    return;
  }
  os::dispatchAsync(os::mainQueue(), std::move(block));
}

void KRRunBlockInBackground(std::function<void()> block) {
  if (!block) return;
  os::dispatchAsync(os::globalQueue(os::QueuePriority::Default), std::move(block));
}
