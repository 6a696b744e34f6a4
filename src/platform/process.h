#pragma once
// The settings of the C library that hold for the whole process. Every program's main
// applies them first, before it starts a thread.

// Every thread allocates from the allocator's one main heap. A thread with a heap of its
// own (the parallel helper's workers would each have one) keeps that heap's top resident,
// up to tens of megabytes a thread, which no trim gives back: after a filter of a few
// megapixels the workers held more than the picture. The allocator's mapping and trim
// thresholds start where the first large block freed would put them (process.cpp). Calling
// it again changes nothing.
void ApplyProcessPolicy();
