// Qt's own texts (file dialogs, message-box buttons, context menus) in the
// tool's language, from the translations Qt ships (qttranslations5-l10n).
#pragma once

// Installs Chinese translations for LGM_CN and removes them otherwise; false
// when Chinese is wanted but Qt's translation files are not installed.
bool useQtTranslations(int languageModel);
