// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>

// The threads that the program's large jobs share: indexing a file, decoding, encoding and
// searching a document, reading a journal. One pool of the machine's cores (less the caller of
// a job, who works beside it), so that a large file never multiplies threads and a two-core
// machine runs two workers; under an address-space limit, fewer.
//
// A job lets its calling thread take items as well and waits only for the items some thread
// has begun: a job started from inside another (or while the pool is busy) still runs to its
// end, on the caller alone if need be. What a job's items call is the job's own copy, and
// nothing of it runs after the job has returned, on any path (so that what it refers to in the
// caller's frame is there whenever it runs): an item that throws stops the job, whose caller
// gets that exception once every item begun has ended.
class TaskPool {
public:
    // The number of threads a job may use at once, its caller's included: the machine's cores,
    // and under an address-space limit one per 256 MiB of it. The one limit of the program.
    static int threads();

    // Runs work(i) for every i in [0, count) on up to `threads` threads (0: threads()), the
    // calling one among them, and returns once every item begun has ended. When an item throws,
    // no item is begun after it, and the first exception is rethrown here.
    static void forEach(qsizetype count, std::function<void(qsizetype)> work, int threads = 0);

    // Runs `help` once on a pool thread, when one is free. For the jobs built on the pool (see
    // OrderedWork): `help` must catch what it throws and hold only what it owns.
    static void post(std::function<void()> help);

    // How many threads the pool has started so far; fewer than threads(), since a job's caller
    // is one of them.
    static int started();
};
