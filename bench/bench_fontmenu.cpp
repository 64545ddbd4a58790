// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up cost of the Font submenu: building the main window with a font list of one family
// (the baseline) against lists of 200 and 2,000 families.
#include "platform/fontcatalog.h"
#include "platform/platformservices.h"
#include "platform/services.h"
#include "shell/frmeditor.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {
// Each name holds an ampersand, which Qt menus read as a mnemonic mark, so building the submenu
// meets that case for every family; a count of 2 gives "Family 0 & Sons" and "Family 1 & Sons".
class ListedFonts : public FontCatalog {
public:
    explicit ListedFonts(int count)
    {
        for (int i = 0; i < count; ++i)
            m_families << QStringLiteral("Family %1 & Sons").arg(i);
    }
    QStringList families() const override { return m_families; }

private:
    QStringList m_families;
};

void BM_MainWindowWithFonts(benchmark::State &state)
{
    ListedFonts fonts(int(state.range(0)));
    PlatformServices platform;
    Services services = platform.services();
    // Only a pointer is stored, so the list is declared ahead of the loop and outlives every
    // window.
    services.fonts = &fonts;
    for (auto _ : state) {
        // Destroyed at the end of each pass, so the time includes tearing the window down.
        frmEditor editor(services);
        benchmark::DoNotOptimize(editor.mnuFontName().size());
    }
    state.counters["families"] = double(state.range(0));
}
BENCHMARK(BM_MainWindowWithFonts)->Arg(1)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed; a non-empty
    // setting from the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
