// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmeditor.h"

#include "about/helpcommands.h"
#include "documents/documentcommands.h"
#include "documents/localfilename.h"
#include "editing/editcommands.h"
#include "editing/searchwindows.h"
#include "platform/appinfo.h"
#include "platform/twips.h"
#include "recovery/recoveryjournal.h"
#include "shell/documentjournal.h"
#include "shell/fontmenu.h"
#include "sysinfo/sysinfolauncher.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

namespace {
// A caption equal to this makes addItems insert a separator instead of a command.
const QString Separator = QStringLiteral("-");
}

frmEditor::frmEditor(const Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services),
      m_txtEdit(new TextArea(this, *m_services.clipboard))
{
    // The images are compiled into the static core library, whose linker drops a resource
    // nothing refers to; this reference keeps them in every program built with the main window.
    Q_INIT_RESOURCE(tarvik);
    setObjectName(QStringLiteral("frmEditor"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tarvik-text-editor.svg")));
    setCaption(QStringLiteral("Tarvik Text Editor: Untitled"));

    setCentralWidget(m_txtEdit->widget());
    m_documents = std::make_unique<DocumentCommands>(*this);
    m_edits = std::make_unique<EditCommands>(*m_txtEdit, *m_services.clipboard);
    m_fontMenu = std::make_unique<FontMenu>(*m_txtEdit, *m_services.fonts);
    m_searchWindows = std::make_unique<SearchWindows>(*m_txtEdit, *m_services.prompter, this);
    m_sysInfo = std::make_unique<SysInfoLauncher>(m_services, this);
    m_help = std::make_unique<HelpCommands>(m_services.shell, *m_sysInfo, this);
    m_journal = std::make_unique<DocumentJournal>(*this);
    buildMenus();
    addHiddenShortcuts();
    // Queued: the drop is over, and its source free, before any question is asked.
    connect(
        m_txtEdit, &TextArea::fileDropped, this,
        [this](const QUrl &url) {
            const QString path = LocalFileName::ofLocalUrl(url);
            if (!path.isEmpty())
                whenFree([this, path] { m_documents->openDropped(path); });
        },
        Qt::QueuedConnection);

    // The designed size is the client area, below the menu bar.
    resize(Twips::toPixelsX(8535), Twips::toPixelsY(5025) + menuBar()->sizeHint().height());
    centreOnScreen();
    m_txtEdit->setSelStart(0);
}

frmEditor::~frmEditor() = default;

QString frmEditor::caption() const
{
    return m_caption;
}

void frmEditor::setCaption(const QString &caption)
{
    // The caption names the file exactly, also by bytes that are not UTF-8; the title shows
    // those as U+FFFD.
    m_caption = caption;
    setWindowTitle(LocalFileName::displayed(caption));
}

void frmEditor::showHistorySeparator()
{
    // buildMenus puts the separator in the list first, so the list is not empty here.
    m_mnuFileArray.first()->setVisible(true);
}

void frmEditor::addHistoryEntry(const QString &fileName)
{
    // A menu caption shows '&' as a mnemonic; a file name is shown as written.
    QString caption = LocalFileName::displayed(fileName);
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction *entry = m_mnuFile->addAction(caption);
    entry->setObjectName(QStringLiteral("mnuFileArray"));
    // Taken before the entry is appended. The list already holds the separator, so the first entry
    // gets index 1 and the second 2.
    const int index = int(m_mnuFileArray.size());
    connect(entry, &QAction::triggered, this,
            [this, index] { whenFree([this, index] { mnuFileArrayClick(index); }); });
    m_mnuFileArray.append(entry);
}

void frmEditor::whenFree(const std::function<void()> &command)
{
    // deferUntilFree gives true when it has taken the command to run later; only otherwise is it
    // run here, so it does not run twice.
    if (!m_documents->deferUntilFree(this, command))
        command();
}

void frmEditor::discardRecovery()
{
    m_journal->discard();
}

void frmEditor::resumeRecovery()
{
    m_journal->journal().noteUnsavedText();
}

void frmEditor::centreOnScreen()
{
    // Falls back to the primary screen; with no screen at all the window stays where it is.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The whole screen counts, panels included. On a screen 1920 wide starting at 0, a frame 601
    // wide goes to 960 - 300 = 660, as the halves are rounded down.
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + area.width() / 2 - outer.width() / 2,
         area.y() + area.height() / 2 - outer.height() / 2);
}

bool frmEditor::event(QEvent *event)
{
    // Back from another program, which may have changed the file: asked once the activation
    // is over.
    if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] {
            // Tested when the timer fires, not when the event arrives: the program may have begun
            // to end in between, and m_documents is empty until the constructor has made it.
            if (m_documents && !m_unloading)
                m_documents->checkFileOnDisk();
        });
    // The constructor centres the client area: the window manager's frame does not exist before
    // the window is shown. Once the frame's size is known (the window manager has reparented the
    // window and published its extents), the outer frame is centred instead, once.
    if (m_awaitingFrame) {
        switch (event->type()) {
        case QEvent::Show:
            // A window manager that frames nothing must not have a late frame move the window.
            QTimer::singleShot(2000, this, [this] { m_awaitingFrame = false; });
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
            // Until the frame is known, the frame's size equals the window's own; a difference
            // shows that it has arrived.
            if (isVisible() && frameGeometry().size() != size()) {
                // Cleared before the move, which can itself send a Move event back into this
                // method.
                m_awaitingFrame = false;
                centreOnScreen();
            }
            break;
        default:
            break;
        }
    }
    return QMainWindow::event(event);
}

void frmEditor::addItems(QMenu *menu, QList<QAction *> &array, const char *arrayName,
                         const QList<QPair<QString, QKeySequence>> &items,
                         void (frmEditor::*handler)(int))
{
    for (const auto &[caption, key] : items) {
        const int index = int(array.size());
        QAction *action = nullptr;
        if (caption == Separator) {
            action = menu->addSeparator();
        } else {
            action = menu->addAction(caption);
            action->setShortcut(key);
            // File > Exit needs no document: it ends the program at once, or waits for a save.
            const bool exit = handler == &frmEditor::mnuFileItemClick && index == 6;
            connect(action, &QAction::triggered, this, [this, handler, index, exit] {
                if (exit)
                    (this->*handler)(index);
                else
                    whenFree([this, handler, index] { (this->*handler)(index); });
            });
        }
        action->setObjectName(QString::fromLatin1(arrayName));
        array << action;
    }
}

void frmEditor::buildMenus()
{
    using F = frmEditor;
    using K = QKeySequence;
    using Items = QList<QPair<QString, QKeySequence>>;
    // Where a run of items goes: the menu (made by its first run, on the menu bar or as the next
    // item of its parent's control array), its caption and object names, and the control array
    // the items join, each calling the handler with its index there.
    struct Menu {
        QMenu *F::*menu;
        QMenu *F::*parent; // none: the menu bar
        QList<QAction *> F::*parentArray;
        QString caption;
        const char *name;
        const char *itemName; // of its own item in the parent's array
        QList<QAction *> F::*array;
        const char *arrayName;
        void (F::*handler)(int);
    };
    Items network;
    for (const QString &caption : HelpCommands::networkCaptions())
        network.append({caption, K()});
    // The menu tree, run by run in the order shown ("-": a separator).
    const std::pair<Menu, Items> runs[] = {
        {{&F::m_mnuFile, nullptr, nullptr, tr("&File"), "mnuFile", nullptr, &F::m_mnuFileItem,
          "mnuFileItem", &F::mnuFileItemClick},
         {{tr("&New"), K(K::New)},
          {tr("&Open..."), K(K::Open)},
          {tr("Save &As..."), K()},
          {Separator, K()},
          {tr("&Print ..."), K(K::Print)},
          {Separator, K()},
          {tr("E&xit"), K()}}},
        // The file history's separator, shown once the first entry follows it.
        {{&F::m_mnuFile, nullptr, nullptr, QString(), nullptr, nullptr, &F::m_mnuFileArray,
          "mnuFileArray", nullptr},
         {{Separator, K()}}},
        {{&F::m_mnuEdit, nullptr, nullptr, tr("&Edit"), "mnuEdit", nullptr, &F::m_mnuEditItem,
          "mnuEditItem", &F::mnuEditItemClick},
         {{tr("&Undo"), K(K::Undo)},
          {Separator, K()},
          {tr("Cu&t"), K(K::Cut)},
          {tr("C&opy"), K(K::Copy)},
          {tr("&Paste"), K(K::Paste)},
          {tr("De&lete"), K(K::Delete)},
          {Separator, K()},
          {tr("Insert &Date/Time"), K(Qt::Key_F5)},
          {tr("Select &All"), K(K::SelectAll)},
          {Separator, K()},
          {tr("&Empty Clipboard"), K()}}},
        {{&F::m_mnuTools, nullptr, nullptr, tr("&Tools"), "mnuTools", nullptr, &F::m_mnuToolsItem,
          "mnuToolsItem", &F::mnuToolsItemClick},
         {{tr("&Find..."), K(K::Find)},
          {tr("&Replace..."), K(Qt::CTRL | Qt::Key_H)},
          {Separator, K()},
          {tr("View a &Webpage..."), K(Qt::CTRL | Qt::Key_W)}}},
        {{&F::m_mnuEffects, &F::m_mnuTools, &F::m_mnuToolsItem, tr("&Effects"), "mnuEffects",
          "mnuToolsItem", &F::m_mnuEffectsItem, "mnuEffectsItem", &F::mnuEffectsItemClick},
         {{tr("&Bold"), K()},
          {tr("&Italic"), K()},
          {tr("&Underline"), K()},
          {Separator, K()},
          {tr("&Normal"), K()}}},
        // Its items, the font families, come from the font menu.
        {{&F::m_mnuFont, &F::m_mnuTools, &F::m_mnuToolsItem, tr("Fo&nt"), "mnuFontMenu", "mnuFont",
          nullptr, nullptr, nullptr},
         {}},
        {{&F::m_mnuHelp, nullptr, nullptr, tr("&Help"), "mnuHelp", nullptr, &F::m_mnuHelpItem,
          "mnuHelpItem", &F::mnuHelpItemClick},
         {{tr("&ReadMe"), K(K::HelpContents)},
          {tr("&Email the Author"), K()},
          {tr("Tarvik &Homepage"), K()}}},
        {{&F::m_mnuTarvik, &F::m_mnuHelp, &F::m_mnuHelpItem, tr("The &Tarvik Network"), "mnuTarvik",
          "mnuHelpItem", &F::m_mnuTarvikItem, "mnuTarvikItem", &F::mnuTarvikItemClick},
         network},
        {{&F::m_mnuHelp, nullptr, nullptr, QString(), nullptr, nullptr, &F::m_mnuHelpItem,
          "mnuHelpItem", &F::mnuHelpItemClick},
         {{Separator, K()}, {tr("&About Text Editor ..."), K()}}},
    };
    for (const auto &[where, items] : runs) {
        QMenu *&menu = this->*where.menu;
        if (!menu) {
            QMenu *parent = where.parent ? this->*where.parent : nullptr;
            menu = parent ? parent->addMenu(where.caption) : menuBar()->addMenu(where.caption);
            menu->setObjectName(QString::fromLatin1(where.name));
            if (parent) {
                menu->menuAction()->setObjectName(QString::fromLatin1(where.itemName));
                this->*where.parentArray << menu->menuAction();
            }
        }
        if (where.array)
            addItems(menu, this->*where.array, where.arrayName, items, where.handler);
    }
    m_mnuFileArray.first()->setVisible(false);
    connect(m_mnuEdit, &QMenu::aboutToShow, this, &frmEditor::mnuEditClick);
    m_mnuFontName = m_fontMenu->fill(
        m_mnuFont, this, [this](int i) { whenFree([this, i] { mnuFontNameClick(i); }); });
}

void frmEditor::addHiddenShortcuts()
{
    // Keys of every desktop editor that the menus do not show, so the menus stay as designed.
    const auto add = [this](const char *name, const QKeySequence &key, void (frmEditor::*run)()) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        addAction(action);
        connect(action, &QAction::triggered, this,
                [this, run] { whenFree([this, run] { (this->*run)(); }); });
        return action;
    };
    m_saveShortcut = add("saveShortcut", QKeySequence::Save, &frmEditor::saveClick);
    m_findNextShortcut =
        add("findNextShortcut", QKeySequence(Qt::Key_F3), &frmEditor::findNextClick);
}

void frmEditor::saveClick()
{
    m_documents->save();
}

void frmEditor::findNextClick()
{
    m_searchWindows->findNext();
}

void frmEditor::mnuFileItemClick(int index)
{
    // 3 and 5 are separators and have no case.
    switch (index) {
    case 0:
        m_documents->newDocument();
        break;
    case 1:
        m_documents->open();
        break;
    case 2:
        m_documents->saveAs();
        break;
    case 4:
        m_documents->print();
        break;
    case 6:
        m_documents->exitProgram();
        break;
    default:
        break;
    }
}

void frmEditor::mnuFileArrayClick(int index)
{
    m_documents->openHistoryEntry(index);
}

void frmEditor::mnuEditClick()
{
    // Elements 2 and 3 are Cut and Copy, counting the separator after Undo.
    m_edits->updateEnabling(m_mnuEditItem[2], m_mnuEditItem[3]);
}

void frmEditor::mnuEditItemClick(int index)
{
    // The index is passed on with separators counted, so Undo is 0 and Cut is 2.
    m_edits->run(index);
}

void frmEditor::mnuToolsItemClick(int index)
{
    switch (index) {
    case 0:
        m_searchWindows->showFind();
        break;
    case 1:
        m_searchWindows->showReplace();
        break;
    case 3:
        m_documents->viewWebpage();
        break;
    default:
        break;
    }
}

void frmEditor::mnuEffectsItemClick(int index)
{
    m_fontMenu->applyEffect(index);
}

void frmEditor::mnuFontNameClick(int index)
{
    m_fontMenu->chooseFont(index);
}

void frmEditor::mnuHelpItemClick(int index)
{
    switch (index) {
    case 0:
        m_documents->readMe();
        break;
    case 1:
    case 2:
        // Both links share one call, which tells them apart by the index.
        m_help->openLink(index);
        break;
    case 5:
        m_help->showAbout();
        break;
    default:
        break;
    }
}

void frmEditor::mnuTarvikItemClick(int index)
{
    m_help->openNetworkLink(index);
}

void frmEditor::endProgram()
{
    if (m_unloading)
        return;
    // Set before any window is closed: a second call returns at once, and closeEvent accepts
    // without asking again.
    m_unloading = true;
    // Reached only once the text is saved or given up, or kept for the next start.
    m_journal->discard();
    m_help->unloadAbout();
    // Every side window is a child of this one; closing them first lets each unload properly.
    const QList<QWidget *> windows = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *window : windows) {
        // The direct children include the menu bar and the central widget, which are not windows
        // and are left alone.
        if (window->isWindow())
            window->close();
    }
    hide();
    // Only asks the event loop to end; the caller still returns normally.
    QCoreApplication::quit();
}

void frmEditor::closeEvent(QCloseEvent *event)
{
    // The flag is tested first, so a close during the ending does not ask about the text again.
    // When CloseApplication gives true, it has already run endProgram; when it gives false, the
    // event is ignored and the window stays open.
    if (m_unloading || CloseApplication(*this, CloseMode::ControlMenu))
        event->accept();
    else
        event->ignore();
}

bool CloseApplication(frmEditor &editor, int closeMode)
{
    if (closeMode != CloseMode::ControlMenu && closeMode != CloseMode::TaskManager)
        return true;
    // A logout or SIGTERM must not wait for an answer nobody may be there to give; what was
    // typed is in the journal instead.
    if (closeMode == CloseMode::TaskManager)
        editor.journal().keepForRecovery();
    else if (!editor.documents().confirmDiscard())
        return false;
    // Reached with the text either settled by the user or kept in the journal, as endProgram asks
    // nothing itself.
    editor.endProgram();
    return true;
}
