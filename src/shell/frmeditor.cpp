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
const QString Separator = QStringLiteral("-");
}

frmEditor::frmEditor(const Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_txtEdit(new TextArea(this, m_services.clipboard))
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
    m_mnuFileArray.first()->setVisible(true);
}

void frmEditor::addHistoryEntry(const QString &fileName)
{
    // A menu caption shows '&' as a mnemonic; a file name is shown as written.
    QString caption = LocalFileName::displayed(fileName);
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction *entry = m_mnuFile->addAction(caption);
    entry->setObjectName(QStringLiteral("mnuFileArray"));
    const int index = int(m_mnuFileArray.size());
    connect(entry, &QAction::triggered, this,
            [this, index] { whenFree([this, index] { mnuFileArrayClick(index); }); });
    m_mnuFileArray.append(entry);
}

void frmEditor::whenFree(const std::function<void()> &command)
{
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
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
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
            if (isVisible() && frameGeometry().size() != size()) {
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

QList<QAction *> frmEditor::addItems(QMenu *menu, const char *arrayName,
                                     const QList<QPair<QString, QKeySequence>> &items,
                                     void (frmEditor::*handler)(int))
{
    QList<QAction *> actions;
    for (int i = 0; i < items.size(); ++i) {
        QAction *action = nullptr;
        if (items[i].first == Separator) {
            action = menu->addSeparator();
        } else {
            action = menu->addAction(items[i].first);
            action->setShortcut(items[i].second);
            // File > Exit needs no document: it ends the program at once, or waits for a save.
            const bool exit = handler == &frmEditor::mnuFileItemClick && i == 6;
            connect(action, &QAction::triggered, this, [this, handler, i, exit] {
                if (exit)
                    (this->*handler)(i);
                else
                    whenFree([this, handler, i] { (this->*handler)(i); });
            });
        }
        action->setObjectName(QString::fromLatin1(arrayName));
        actions << action;
    }
    return actions;
}

void frmEditor::buildMenus()
{
    using K = QKeySequence;
    QMenuBar *bar = menuBar();

    m_mnuFile = bar->addMenu(tr("&File"));
    m_mnuFile->setObjectName(QStringLiteral("mnuFile"));
    m_mnuFileItem = addItems(m_mnuFile, "mnuFileItem",
                             {{tr("&New"), K(K::New)},
                              {tr("&Open..."), K(K::Open)},
                              {tr("Save &As..."), K()},
                              {Separator, K()},
                              {tr("&Print ..."), K(K::Print)},
                              {Separator, K()},
                              {tr("E&xit"), K()}},
                             &frmEditor::mnuFileItemClick);
    QAction *historySeparator = m_mnuFile->addSeparator();
    historySeparator->setObjectName(QStringLiteral("mnuFileArray"));
    historySeparator->setVisible(false);
    m_mnuFileArray << historySeparator;

    m_mnuEdit = bar->addMenu(tr("&Edit"));
    m_mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    m_mnuEditItem = addItems(m_mnuEdit, "mnuEditItem",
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
                              {tr("&Empty Clipboard"), K()}},
                             &frmEditor::mnuEditItemClick);
    connect(m_mnuEdit, &QMenu::aboutToShow, this, &frmEditor::mnuEditClick);

    m_mnuTools = bar->addMenu(tr("&Tools"));
    m_mnuTools->setObjectName(QStringLiteral("mnuTools"));
    m_mnuToolsItem = addItems(m_mnuTools, "mnuToolsItem",
                              {{tr("&Find..."), K(K::Find)},
                               {tr("&Replace..."), K(Qt::CTRL | Qt::Key_H)},
                               {Separator, K()},
                               {tr("View a &Webpage..."), K(Qt::CTRL | Qt::Key_W)}},
                              &frmEditor::mnuToolsItemClick);
    m_mnuEffects = m_mnuTools->addMenu(tr("&Effects"));
    m_mnuEffects->setObjectName(QStringLiteral("mnuEffects"));
    m_mnuEffects->menuAction()->setObjectName(QStringLiteral("mnuToolsItem"));
    m_mnuToolsItem << m_mnuEffects->menuAction();
    m_mnuEffectsItem = addItems(m_mnuEffects, "mnuEffectsItem",
                                {{tr("&Bold"), K()},
                                 {tr("&Italic"), K()},
                                 {tr("&Underline"), K()},
                                 {Separator, K()},
                                 {tr("&Normal"), K()}},
                                &frmEditor::mnuEffectsItemClick);
    m_mnuFont = m_mnuTools->addMenu(tr("Fo&nt"));
    m_mnuFont->setObjectName(QStringLiteral("mnuFontMenu"));
    m_mnuFont->menuAction()->setObjectName(QStringLiteral("mnuFont"));
    m_mnuToolsItem << m_mnuFont->menuAction();
    m_mnuFontName = m_fontMenu->fill(
        m_mnuFont, this, [this](int i) { whenFree([this, i] { mnuFontNameClick(i); }); });

    m_mnuHelp = bar->addMenu(tr("&Help"));
    m_mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    m_mnuHelpItem = addItems(m_mnuHelp, "mnuHelpItem",
                             {{tr("&ReadMe"), K(K::HelpContents)},
                              {tr("&Email the Author"), K()},
                              {tr("Tarvik &Homepage"), K()}},
                             &frmEditor::mnuHelpItemClick);
    m_mnuTarvik = m_mnuHelp->addMenu(tr("The &Tarvik Network"));
    m_mnuTarvik->setObjectName(QStringLiteral("mnuTarvik"));
    m_mnuTarvik->menuAction()->setObjectName(QStringLiteral("mnuHelpItem"));
    m_mnuHelpItem << m_mnuTarvik->menuAction();
    QList<QPair<QString, QKeySequence>> network;
    for (const QString &caption : HelpCommands::networkCaptions())
        network.append({caption, K()});
    m_mnuTarvikItem =
        addItems(m_mnuTarvik, "mnuTarvikItem", network, &frmEditor::mnuTarvikItemClick);
    QAction *helpSeparator = m_mnuHelp->addSeparator();
    helpSeparator->setObjectName(QStringLiteral("mnuHelpItem"));
    m_mnuHelpItem << helpSeparator;
    QAction *about = m_mnuHelp->addAction(tr("&About Text Editor ..."));
    about->setObjectName(QStringLiteral("mnuHelpItem"));
    connect(about, &QAction::triggered, this,
            [this] { whenFree([this] { mnuHelpItemClick(5); }); });
    m_mnuHelpItem << about;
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
    m_edits->updateEnabling(m_mnuEditItem[2], m_mnuEditItem[3]);
}

void frmEditor::mnuEditItemClick(int index)
{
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
    m_unloading = true;
    // Reached only once the text is saved or given up, or kept for the next start.
    m_journal->discard();
    m_help->unloadAbout();
    // Every side window is a child of this one; closing them first lets each unload properly.
    const QList<QWidget *> windows = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *window : windows) {
        if (window->isWindow())
            window->close();
    }
    hide();
    QCoreApplication::quit();
}

void frmEditor::closeEvent(QCloseEvent *event)
{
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
    editor.endProgram();
    return true;
}
