// SPDX-License-Identifier: GPL-3.0-or-later
// bench_inputs DIR [--smoke]: writes the benchmark documents and their manifest into DIR.

#include "benchinputs.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_inputs DIR [--smoke]\n");
        return 2;
    }
    QString error;
    if (!BenchInputs::make(arguments[1], arguments.contains(QStringLiteral("--smoke")), &error)) {
        std::fprintf(stderr, "bench_inputs: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
