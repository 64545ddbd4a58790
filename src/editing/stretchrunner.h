// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/text.h"
#include "tasks/orderedwork.h"
#include "tasks/taskpool.h"

#include <algorithm>
#include <new>

// A pass over a document's text in stretches on the worker pool, each stretch's part handed on
// in order: what a one-pass Replace counts and builds with.
namespace StretchRunner {

// The stretch one worker takes, in units (ReplaceRules::setStretch sets it for tests).
qsizetype stretch();

// One stretch's share of a pass.
template <typename Payload> struct Part {
    qsizetype begin = 0;
    qsizetype next = 0;
    Payload payload{};
    bool failed = false;
};

// Runs a pass over txt in stretches and hands each stretch's part to `take` in order, until it
// returns false. `scan(begin, end, payload)` scans a stretch as if no occurrence ran into it
// and returns where what follows starts; where one did run in, the part is trimmed (`trim`, when
// occurrences cannot overlap: the stretch's own ones are the true ones) or scanned again from
// where that occurrence ended. False when `take` stopped; std::bad_alloc when memory ran out for
// a part.
template <typename Payload, typename Scan, typename Trim, typename Take>
bool run(const Text &txt, bool overlaps, Scan scan, Trim trim, Take take)
{
    const qsizetype total = txt.size();
    const qsizetype stretch = StretchRunner::stretch();
    const qsizetype count = std::max<qsizetype>(1, (total + stretch - 1) / stretch);
    const auto endOf = [=](qsizetype k) { return k + 1 == count ? total : (k + 1) * stretch; };
    const auto produce = [&](qsizetype k, qsizetype begin) {
        Part<Payload> part;
        part.begin = begin;
        try {
            part.next = scan(begin, endOf(k), part.payload);
        } catch (const std::bad_alloc &) {
            part.failed = true;
        }
        return part;
    };

    qsizetype at = 0; // where the pass stands
    const auto step = [&](qsizetype k, Part<Payload> part) {
        if (at > part.begin) {
            if (overlaps) {
                part = produce(k, std::min(at, endOf(k)));
            } else if (at >= part.next) {
                part = Part<Payload>{at, at, Payload{}, part.failed};
            } else {
                trim(part.payload, at - part.begin);
                part.begin = at;
            }
        }
        if (part.failed)
            throw std::bad_alloc();
        at = std::max(at, part.next);
        return take(std::move(part.payload));
    };

    if (count == 1 || TaskPool::threads() < 2) {
        for (qsizetype k = 0; k < count; ++k) {
            if (!step(k, produce(k, std::max(at, k * stretch))))
                return false;
        }
        return true;
    }
    OrderedWork<Part<Payload>> work(count, [&](qsizetype k) { return produce(k, k * stretch); });
    Part<Payload> part;
    for (qsizetype k = 0; work.next(part); ++k) {
        if (!step(k, std::move(part)))
            return false;
    }
    return true;
}

} // namespace StretchRunner
