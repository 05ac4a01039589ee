#pragma once

// Puts Qt's own texts (the text area's context menu, say) in French, the
// program's language whatever the locale, where Qt's translations are
// installed (Debian package qt6-translations-l10n). Returns whether they
// were found. Call once, after the application object is made.
bool InstallQtTranslations();
