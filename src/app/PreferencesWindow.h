#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppSettings;
class QActionGroup;
class QStackedWidget;
class QToolBar;

// A preferences window: a toolbar of labelled icons above one pane at a time.
// Subclasses add their panes in setupToolbar(), which runs once, on the first
// showing. The window remembers its place in the settings under its frame
// autosave name.
class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    // `settings` outlive the window.
    PreferencesWindow(const QString& frameAutosaveName, AppSettings& settings, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    // Shows and raises the window (first showing: panes are set up, the first one selected).
    void showWindow();
    // The same, modal to the given window (application-modal without one).
    void display(QWidget* window);
    // Orders the window out.
    void closePreferences();

    // Adds a pane with its toolbar label and icon; call from setupToolbar().
    void addView(QWidget* view, const QString& label, const QIcon& icon);

    QStringList paneLabels() const;
    int currentPaneIndex() const;
    void selectPane(int index);
    QWidget* pane(int index) const;
    QToolBar* toolbar() const { return m_toolbar; }

    // Sets the panes up now, without showing (tests, screenshots).
    void ensureSetUp();

protected:
    virtual void setupToolbar() = 0;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void saveFrame();
    void fitToPane();

    QString m_autosaveName;
    AppSettings& m_settings;
    QToolBar* m_toolbar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QActionGroup* m_actions = nullptr;
    bool m_setUp = false;
    bool m_restoring = false;
};
