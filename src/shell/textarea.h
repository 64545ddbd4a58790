#pragma once

#include <QObject>
#include <QString>

class QFont;
class QPlainTextEdit;
class QWidget;

// The document's text box. Every command reaches the text through these operations only, so the
// text engine underneath can change without touching a command. Positions and lengths count in
// QString units; line breaks are '\n'.
class TextArea : public QObject {
    Q_OBJECT
public:
    explicit TextArea(QWidget *parentWidget);

    QString text() const;
    // Replaces the whole text as one undo step; the caret goes to the start.
    void setText(const QString &text);
    // Replaces the whole text as a freshly loaded document: no undo history, not modified.
    void loadText(const QString &text);

    int selStart() const;
    // Puts the caret there with nothing selected.
    void setSelStart(int start);
    int selLength() const;
    // Selects from the selection start on.
    void setSelLength(int length);
    QString selText() const;
    // Replaces the selection, or inserts at the caret, as one undo step.
    void setSelText(const QString &text);

    QString fontName() const;
    void setFontName(const QString &family);
    bool fontBold() const;
    void setFontBold(bool on);
    bool fontItalic() const;
    void setFontItalic(bool on);
    bool fontUnderline() const;
    void setFontUnderline(bool on);
    double fontSize() const;

    void undo();
    // Activates the text area's window too, as a click into it would.
    void setFocus();

    bool isModified() const;
    void setModified(bool modified);

    // For placing the widget and for focus checks; commands use the operations above.
    QWidget *widget() const;

Q_SIGNALS:
    void modificationChanged(bool modified);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int length() const;
    void setFontFlag(void (*apply)(QFont &, bool), bool on);

    QPlainTextEdit *m_edit;
};
