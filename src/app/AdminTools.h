#pragma once

class QMenuBar;

// The hidden admin tools (export of library updates, export for the web,
// import of old collections), made only when the "Admin" user default is
// exactly "YES". They live in the library layer; the application reaches them
// through this interface and the maker in its context (AppContext::Factories).
class AdminTools {
public:
    virtual ~AdminTools() = default;
    // Appends the "Admin" menu to the menu bar.
    virtual void createAdminMenu(QMenuBar* menuBar) = 0;
};
