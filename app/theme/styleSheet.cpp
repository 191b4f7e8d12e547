/*
 * Produces the Qt style sheet text by filling two colour markers, @accent and @warning, in one
 * long literal. The rules are matched to widgets at run time by object name, class and dynamic
 * property, so the link to the rest of the program is made of plain strings. Renaming an object or
 * a property elsewhere breaks no build; the widget just loses its look. Other colours, such as
 * #e8e9fd, are written out in the rules and do not follow the theme colours.
 */
#include "theme/theme.h"

namespace tuvek::theme {

// The one style sheet of the window, keyed by object names and properties;
// widgets set names and properties, never style sheets of their own.
QString styleSheet() {
    // The text put in place of @accent. It stands alone as a colour and also inside longer values
    // such as "1px solid @accent", so it has to be one complete colour value and nothing more.
    const QString a = css(accent());
    const QString sheet = QStringLiteral(R"(
#loginPictureHalf { background: white; }
#loginLine1, #loginLine2 { color: @accent; font-size: 15px; }
#loginLine1[wide="true"], #loginLine2[wide="true"] { font-size: 20px; }
#loginFormHalf, #loginForm { background: @accent; }
#loginWelcome { color: white; font-size: 22px; }
#loginFieldCaption { color: white; font-weight: bold; }
QLineEdit#loginFieldInput { background: white; color: @accent; border: 1px solid white; border-radius: 6px; padding: 4px 8px; lineedit-password-character: 8226; }
#environmentCaption { color: white; }
#environmentChoice QRadioButton { color: white; spacing: 8px; }
#environmentChoice QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid white; }
#environmentChoice QRadioButton::indicator:unchecked { background: transparent; }
#environmentChoice QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 white, stop:0.55 white, stop:0.6 transparent); }
QPushButton#loginButton { background: white; color: @accent; border: none; border-radius: 6px; font-weight: bold; padding: 8px 24px; }
QPushButton#loginButton:pressed { background: #e8e9fd; }
QProgressBar#loginProgress { background: rgba(255,255,255,60); border: none; border-radius: 4px; }
QProgressBar#loginProgress::chunk { background: white; }

#homeFrame { background: white; }
#homeAppBar { background: @accent; }
#appBarTitle { color: white; font-size: 20px; }
tuvek--AppBarButton { background: @accent; color: white; border: none; border-top-left-radius: 8px; border-top-right-radius: 8px; padding: 10px 16px; font-weight: bold; }
tuvek--AppBarButton[marked="true"] { background: white; color: @accent; }
tuvek--AppBarButton[compact="true"] { padding: 10px 8px; }
QPushButton#serverChip { background: white; color: @accent; border: none; border-radius: 14px; padding: 4px 12px; font-weight: bold; }
#officeName { color: white; }
QPushButton#profileButton { background: white; border: none; border-radius: 16px; }
#networkStrip { background: @warning; color: white; padding: 6px; }
#downloadView QProgressBar { background: #e8e9fd; border: none; border-radius: 4px; }
#downloadView QProgressBar::chunk { background: @accent; }
#downloadTitle { color: @accent; font-size: 18px; font-weight: bold; }
#pageTitle { color: @accent; font-size: 24px; font-weight: bold; }
tuvek--DropDown { border: 1px solid @accent; border-radius: 6px; background: white; }
tuvek--DropDown QComboBox { border: none; background: transparent; color: @accent; padding-left: 6px; }
QDialog[popup="true"] { background: white; border: 1px solid #b0b0b0; }
QDialog#changelogDialog { background: transparent; border: none; }
#questionText { font-weight: bold; }
#questionTitle { color: @accent; font-size: 16px; font-weight: bold; }

QPushButton#invoiceTab { border: none; border-bottom: 2px solid lightgray; padding: 6px; background: transparent; }
QPushButton#invoiceTab[selected="true"] { border-bottom: 2px solid @accent; color: @accent; font-weight: bold; }
#invoicesTitle { font-weight: bold; font-size: 15px; }
QFrame#invoiceHeader { border: 1px solid #d0d0d0; }
QFrame#invoiceHeader QLabel { border: none; }
QFrame#userRow { border: none; border-bottom: 1px solid #e0e0e0; }
#usersTitle { color: @accent; font-size: 18px; font-weight: bold; }
#configurationHeading, QPushButton#configurationTitle { font-size: 22px; font-weight: bold; color: black; }
QPushButton#configurationTitle { border: none; padding: 0; background: transparent; }
#systemConfigurationCard { border: 1px solid #e0e0e0; border-radius: 8px; background: white; }
#formHeading { font-size: 15px; font-weight: bold; }
QLineEdit#borderTextField { border: 1px solid #9e9e9e; border-radius: 4px; padding: 0 10px; background: white; lineedit-password-character: 8226; }
QLineEdit#borderTextField:focus { border: 1px solid @accent; }
#fieldError, #unsavedNotice { color: @warning; }
#valuePicker { border: 1px solid #9e9e9e; border-radius: 4px; }
#valuePicker QToolButton { border: none; }
QPushButton#selectCustomDate { background: @accent; color: white; border: none; border-radius: 6px; padding: 6px 12px; }
#requestLogCard { border: 1px solid #e0e0e0; border-radius: 8px; background: #fafafa; }
#cardTitle { font-weight: bold; }
#detailLine { color: black; }
QPushButton[textButton="true"] { color: @accent; border: none; padding: 4px 8px; background: transparent; }

QDialog#updateDialog { background: white; }
#updateTitle { font-size: 18px; font-weight: bold; color: @accent; }

#dashboardTitle { color: @accent; font-size: 22px; font-weight: bold; }
tuvek--InfoCard { border-radius: 8px; }
tuvek--InfoCard QLabel { color: white; }
#cardInvoiceCount { background: #E53935; }
#cardInvoiceAmount { background: #1E88E5; }
#cardTaxAmount { background: #43A047; }
#cardValue { font-size: 20px; font-weight: bold; }
QPushButton#cardRetry { color: white; background: transparent; border: 1px solid white; border-radius: 4px; padding: 2px 10px; font-weight: bold; }
#chartFailureMessage, #historyFailureText { color: @warning; }
QPushButton#chartRetry, QPushButton#historyRetry { color: @accent; background: white; border: 1px solid @accent; border-radius: 6px; padding: 4px 14px; }
QFrame#historyFailure { border: 1px solid #f0c0c0; border-radius: 6px; background: #FFF5F5; }
QFrame#historyFailure QLabel { border: none; background: transparent; }
#salesBox, #profileBox { border: 1px solid #d0d0d0; border-radius: 8px; background: white; }
#salesTitle, #sectionTitle, #changelogHeading { font-size: 16px; font-weight: bold; }
#changelogPanel { background: white; border-radius: 12px; border: 1px solid #d0d0d0; }
#changelogContent { background: white; }
#changelogTitle { color: @accent; font-size: 20px; font-weight: bold; }
#infoLabel { font-weight: bold; }
#profileDivider { color: #d0d0d0; }

#bulkTitle, #billsTitle { color: @accent; font-size: 16px; font-weight: bold; }
#bulkCaption { color: #555555; }
#bulkDivider, #cardDivider { color: #d0d0d0; }
QFrame#fileSelector { border: 1px solid @accent; border-radius: 6px; background: white; }
QLineEdit#excelPath { border: none; padding: 4px 8px; background: transparent; }
QPushButton#browseButton { border: none; border-left: 1px solid @accent; background: #e8e9fd; color: @accent; padding: 4px 12px; border-top-right-radius: 6px; border-bottom-right-radius: 6px; }
QLineEdit#historySearch { border: 1px solid #c0c0c0; border-radius: 6px; padding: 4px 6px; }
#historyNotAvailable, #billsMessage { color: #666666; font-size: 15px; }
QProgressBar#historyProgress, QProgressBar#billsProgress { background: #e8e9fd; border: none; border-radius: 3px; }
QProgressBar#historyProgress::chunk, QProgressBar#billsProgress::chunk { background: @accent; }
QFrame#billsHeader { border: 1px solid #d0d0d0; border-radius: 8px; background: white; }
QFrame#billsHeader QLabel { border: none; }
QFrame#myInvoiceCard { border: 1px solid #d0d0d0; border-radius: 8px; background: white; }
QFrame#myInvoiceCard QLabel { border: none; }
#cardNumber { font-weight: bold; }
#statusBadge { color: #2E7D32; background: #E8F5E9; border-radius: 8px; padding: 2px 10px; font-weight: bold; }
#statusBadge[pending="true"] { color: #C62828; background: #FFEBEE; }
QDialog#bankListDialog { background: white; }
#bankDialogTitle { background: @accent; color: white; font-size: 16px; font-weight: bold; padding: 12px 16px; }
QFrame#bankListCard { border: 1px solid #e0e0e0; border-radius: 8px; }
QFrame#billCard { background: white; }
QFrame#billHeader { border: 1px solid #c0c0c0; border-radius: 10px; }
QFrame#billHeader QLabel { border: none; }
#billOfficeName { font-size: 18px; font-weight: bold; }
#billTitle { font-size: 16px; }
QFrame#billShaded { background: #F1F2FE; border-radius: 6px; }
#billTotalDueRow QLabel { font-weight: bold; font-size: 14px; }
)");
    // The literal keeps its markers, and the replacements work on this copy. QString shares its
    // data until it is written to, so the characters are first copied by the replacement below.
    QString out = sheet;
    // This replaces plain text wherever it occurs, with no regard for word ends. A further marker
    // that begins with the same letters, say @accentLight, would be hit here too and leave "Light"
    // behind the colour, so it would have to be replaced before this line. The match is
    // case-sensitive.
    out.replace(QStringLiteral("@accent"), a);
    // Used for the network strip's background and for the error, notice and failure texts. Neither
    // marker is contained in the other, so these two replacements do not depend on their order. A
    // new marker in the sheet needs its own replacement here, because Qt does not know such names
    // as colours.
    out.replace(QStringLiteral("@warning"), css(warning()));
    // The text is only returned, not applied. The colours are fixed at the moment of the call, so
    // a different accent shows only once the sheet is built again and set on the widgets.
    return out;
}

}  // namespace tuvek::theme
