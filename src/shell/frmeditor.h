// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documenthost.h"
#include "platform/services.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class DocumentCommands;
class DocumentJournal;
class EditCommands;
class FontMenu;
class HelpCommands;
class QAction;
class QMenu;
class SearchWindows;
class SysInfoLauncher;
class TextArea;

// The main window: the one document, the menu tree, and the dispatch of every menu item to the
// command that owns it.
class frmEditor : public QMainWindow, public DocumentHost {
    Q_OBJECT
public:
    explicit frmEditor(const Services &services, QWidget *parent = nullptr);
    ~frmEditor() override;

    TextArea &txtEdit() override { return *m_txtEdit; }
    const Services &services() const override { return m_services; }

    QString caption() const override;
    void setCaption(const QString &caption) override;
    void showHistorySeparator() override;
    void addHistoryEntry(const QString &fileName) override;
    void discardRecovery() override;
    void resumeRecovery() override;

    QMenu *mnuFile() const { return m_mnuFile; }
    QMenu *mnuEdit() const { return m_mnuEdit; }
    QMenu *mnuTools() const { return m_mnuTools; }
    QMenu *mnuHelp() const { return m_mnuHelp; }
    QMenu *mnuEffects() const { return m_mnuEffects; }
    QMenu *mnuFont() const { return m_mnuFont; }
    QMenu *mnuTarvik() const { return m_mnuTarvik; }

    const QList<QAction *> &mnuFileItem() const { return m_mnuFileItem; }
    // Element 0 is the separator, hidden until the first history entry follows it.
    QList<QAction *> &mnuFileArray() { return m_mnuFileArray; }
    const QList<QAction *> &mnuEditItem() const { return m_mnuEditItem; }
    const QList<QAction *> &mnuToolsItem() const { return m_mnuToolsItem; }
    const QList<QAction *> &mnuEffectsItem() const { return m_mnuEffectsItem; }
    const QList<QAction *> &mnuFontName() const { return m_mnuFontName; }
    const QList<QAction *> &mnuHelpItem() const { return m_mnuHelpItem; }
    const QList<QAction *> &mnuTarvikItem() const { return m_mnuTarvikItem; }

    void mnuFileItemClick(int index);
    void mnuFileArrayClick(int index);
    void mnuEditClick();
    void mnuEditItemClick(int index);
    void mnuToolsItemClick(int index);
    void mnuEffectsItemClick(int index);
    void mnuFontNameClick(int index);
    void mnuHelpItemClick(int index);
    void mnuTarvikItemClick(int index);
    // Ctrl+S: saves the document where the caption says, or asks where as Save As does.
    void saveClick();
    // F3: Find Next with the Find window's text, or the Find window when it has none.
    void findNextClick();
    QAction *saveShortcut() const { return m_saveShortcut; }
    QAction *findNextShortcut() const { return m_findNextShortcut; }

    // Unloads the About box, every other window and this one, then leaves the event loop.
    void endProgram() override;

    DocumentCommands &documents() { return *m_documents; }
    DocumentJournal &journal() { return *m_journal; }
    EditCommands &edits() { return *m_edits; }
    SearchWindows &searchWindows() { return *m_searchWindows; }
    HelpCommands &help() { return *m_help; }
    SysInfoLauncher &sysInfo() { return *m_sysInfo; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildMenus();
    void addHiddenShortcuts();
    // Adds the items to the menu and the control array, each calling handler with its index
    // there ("-": a separator, which calls nothing).
    void addItems(QMenu *menu, QList<QAction *> &array, const char *arrayName,
                  const QList<QPair<QString, QKeySequence>> &items,
                  void (frmEditor::*handler)(int));
    void centreOnScreen();
    // Runs a menu's command now, or, while a large file is read or saved, once that is over, in
    // order with the input held meanwhile.
    void whenFree(const std::function<void()> &command);

    Services m_services;
    QString m_caption;
    // Until the window manager's frame is known after the first show, and for a while after.
    // Ahead of the text area: creating it already sends this window events.
    bool m_awaitingFrame = true;
    TextArea *m_txtEdit;
    QMenu *m_mnuFile = nullptr;
    QMenu *m_mnuEdit = nullptr;
    QMenu *m_mnuTools = nullptr;
    QMenu *m_mnuHelp = nullptr;
    QMenu *m_mnuEffects = nullptr;
    QMenu *m_mnuFont = nullptr;
    QMenu *m_mnuTarvik = nullptr;
    QList<QAction *> m_mnuFileItem;
    QList<QAction *> m_mnuFileArray;
    QList<QAction *> m_mnuEditItem;
    QList<QAction *> m_mnuToolsItem;
    QList<QAction *> m_mnuEffectsItem;
    QList<QAction *> m_mnuFontName;
    QList<QAction *> m_mnuHelpItem;
    QList<QAction *> m_mnuTarvikItem;
    QAction *m_saveShortcut = nullptr;
    QAction *m_findNextShortcut = nullptr;

    std::unique_ptr<DocumentCommands> m_documents;
    std::unique_ptr<EditCommands> m_edits;
    std::unique_ptr<FontMenu> m_fontMenu;
    std::unique_ptr<SearchWindows> m_searchWindows;
    std::unique_ptr<SysInfoLauncher> m_sysInfo;
    std::unique_ptr<HelpCommands> m_help;
    // Last, so that it goes first: its writer thread reads the document till then.
    std::unique_ptr<DocumentJournal> m_journal;
    bool m_unloading = false;
};

// Close modes of a close request.
namespace CloseMode {
enum { ControlMenu = 0, Code = 1, TaskManager = 3 };
}

// Ends the program for a close request: mode 0 (the close box, the window manager's close) and
// mode 3 (a session logout or SIGTERM, which keeps unsaved text in the recovery journal). Gives
// false when the close was cancelled, which only a mode 0 close with unsaved text can be; any
// other mode does nothing and gives true.
bool CloseApplication(frmEditor &editor, int closeMode);
