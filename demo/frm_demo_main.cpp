/*
 * Runs the main window of a table protection demonstration: the user picks a protected table and a
 * structure backup, opens or re-indexes the first with or without the component, and can damage
 * its files on purpose. The constructor reads the tables and the component from a form text and
 * builds the widgets around them. Handlers are called through Run, which catches their exceptions,
 * and those that change what the grid shows end in ShowTable or SetGridSource. The caption of
 * btnProtectTable is the switch that the open and index commands read. The grid is detached while
 * the component works, because window events are handled meanwhile.
 */
#include "demo/frm_demo_main.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "component/DIduriza.h"
#include "damage/damage.h"
#include "demo/about_box.h"
#include "demo/table_model.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "toolkit/form_text.h"
#include "toolkit/published_properties.h"
#include "toolkit/session.h"
#include "toolkit/string_list.h"
#include "toolkit/table.h"

TfrmDemoMain* frmDemoMain = nullptr;

namespace {

// The components of the window's form, as its stored text describes them.
class TfrmDemoMainComponents : public TComponent {
  public:
    using TComponent::TComponent;
};

// The constructor looks the three inner objects up by these names and uses them without a null
// test, so a name changed here must change there too. The root's class name is registered for
// TfrmDemoMainComponents, not for the Qt window.
constexpr const char* kFormText = R"(object frmDemoMain: TfrmDemoMain
  object tblProtected: TTable
  end
  object tblStructureBackup: TTable
  end
  object Guarantor1: DIdurizaor
    ErrorLogFile = 'Errorlog.txt'
    ProtectedTable = tblProtected
    StructureBackUp = tblStructureBackup
    Driver = 'STANDARD'
  end
end
)";

// Must run before the form text is read, since the text names its classes as strings. The lookups
// keep a class that is already known, for instance from an earlier window, from being registered
// again.
void RegisterFormClasses() {
    DIdurizaor::RegisterProperties();
    if (FindComponentClass(typeid(TTable)) == nullptr) {
        ComponentRegistrar<TTable>("TTable")
            .String("DatabaseName", &TTable::DatabaseName, &TTable::SetDatabaseName)
            .String("TableName", &TTable::TableName, &TTable::SetTableName)
            .String("IndexName", &TTable::IndexName, &TTable::SetIndexName)
            .Register();
    }
    if (FindComponentClass(typeid(TfrmDemoMainComponents)) == nullptr) {
        ComponentRegistrar<TfrmDemoMainComponents>("TfrmDemoMain").Register();
    }
}

const char* const kProtect = "&Protect";
const char* const kUnProtect = "&UnProtect";

// Long work shows the busy cursor until it ends, also by an exception.
class BusyCursor {
  public:
    // Qt keeps override cursors on a stack, so nested objects of this class work as long as each
    // push has its one pop. That is why copying is deleted: a copy would pop a second time.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QPushButton* ToolbarButton(QWidget* parent, const char* caption, int x, int width, int height) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    // Centres the button in the toolbar, whose fixed height is 34: a height of 23 gives y = 5, a
    // height of 25 gives y = 4. The two numbers must change together.
    button->setGeometry(x, (34 - height) / 2, width, height);
    return button;
}

QLabel* Label(QWidget* parent, const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(x, y);
    return label;
}

QComboBox* ChoiceList(QWidget* parent, int x, int y) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setGeometry(x, y, 136, 22);
    return list;
}

// Sorted lists keep equal names next to each other, newest last.
void AddSorted(QComboBox* list, const QString& item) {
    int at = 0;
    // Steps past the items that are less than or equal to the new one without regard to case.
    // Adding "b" to "a", "B", "c" stops at position 2, behind "B".
    while (at < list->count() && QString::compare(list->itemText(at), item,
                                                  Qt::CaseInsensitive) <= 0) {
        ++at;
    }
    list->insertItem(at, item);
}

void FillSorted(QComboBox* list, const TStrings& items) {
    // Clearing and refilling moves the current index; with signals blocked, nothing connected to
    // the list takes that for a choice.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const std::string& item : items) AddSorted(list, QString::fromStdString(item));
    // Qt selects the first item put into an empty list. Taking the selection back shows that no
    // table has been chosen yet.
    list->setCurrentIndex(-1);
}

std::string Text(const QComboBox* list) { return list->currentText().toStdString(); }

// The log named from the root, a relative name from the folder the program
// started in: the library's rebuild makes the table's folder current, and a
// relative name would then start a second log there.
std::string LogFileFromStart(const std::string& name) {
    // Fixed at the first call, which the constructor makes for the log name in the form text,
    // before this window can start a rebuild that changes the current directory.
    static const std::filesystem::path start = std::filesystem::current_path();
    if (name.empty()) return name;
    // An absolute name replaces the start folder in the join, so it is kept. With "/work" as the
    // start, "logs/../Errorlog.txt" becomes "/work/Errorlog.txt"; the folding works on the text
    // alone and the file need not exist.
    return (start / name).lexically_normal().string();
}

// An open table refuses the new name, and its table list is then left as it was.
void ChooseAlias(TTable* table, const QComboBox* aliases, QComboBox* tables) {
    table->SetDatabaseName(Text(aliases));
    TStringList names;
    // Collected in a local list first, so an exception here also leaves the old table list
    // standing. No table name is set: that waits until the user picks one from the refilled list.
    Session.GetTableNames(Text(aliases), "*.*", true, false, names);
    FillSorted(tables, names);
}

}  // namespace

TGrayCheckBox::TGrayCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // The third state is for code to show a setting that does not apply at the moment;
    // nextCheckState keeps clicks from reaching it.
    setTristate(true);
}

// Replaces Qt's cycle through three states. A click on a gray or an empty box checks it, and a
// click on a checked box empties it.
void TGrayCheckBox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Both text tables are indexed by the Button value that the click reports, so their order must
// follow the enumeration. Each of the ten buttons is 23 wide, which fills the fixed width of 230.
TDBNavigator::TDBNavigator(QWidget* parent, std::function<void(Button)> click) : QWidget(parent) {
    static const char* const kGlyphs[nbCount] = {"|\u25c0", "\u25c0", "\u25b6", "\u25b6|", "+",
                                                 "\u2212", "\u25b2", "\u2714", "\u2716", "\u21bb"};
    static const char* const kHints[nbCount] = {"First record", "Prior record", "Next record",
                                                "Last record",  "Insert record", "Delete record",
                                                "Edit record",  "Post edit",     "Cancel edit",
                                                "Refresh data"};
    setFixedSize(230, 25);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < nbCount; ++i) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(kGlyphs[i]));
        button->setToolTip(QString::fromUtf8(kHints[i]));
        button->setObjectName(QString::fromUtf8(kHints[i]));
        button->setFixedSize(23, 25);
        // click and i are captured by value, because the connection outlives both the
        // constructor's argument and the loop.
        connect(button, &QToolButton::clicked, this, [click, i] { click(Button(i)); });
        row->addWidget(button);
        buttons_[i] = button;
    }
}

// Works out every button from the table's present state, so it must be called again after each
// move, edit, open or close. With a null or closed table all of them are off.
void TDBNavigator::UpdateButtons(const TTable* table) {
    const bool open = table != nullptr && table->Active();
    const bool editing = open && table->State() != dsBrowse;
    // Only Delete asks for a record. In an open, empty table Insert and Edit stay available.
    const bool rows = open && table->RecordCount() > 0;
    // The tests for a closed table come first, so a null pointer is never followed. The record
    // number is checked beside Bof and Eof, since a table can stand on its first or last record
    // without having run past it: at record 5 of 5, Next and Last are off.
    const bool at_start = !open || table->Bof() || table->RecNo() <= 1;
    const bool at_end = !open || table->Eof() || table->RecNo() >= table->RecordCount();
    buttons_[nbFirst]->setEnabled(open && !at_start);
    buttons_[nbPrior]->setEnabled(open && !at_start);
    buttons_[nbNext]->setEnabled(open && !at_end);
    buttons_[nbLast]->setEnabled(open && !at_end);
    buttons_[nbInsert]->setEnabled(open);
    buttons_[nbDelete]->setEnabled(rows && !editing);
    buttons_[nbEdit]->setEnabled(open && !editing);
    buttons_[nbPost]->setEnabled(editing);
    buttons_[nbCancel]->setEnabled(editing);
    buttons_[nbRefresh]->setEnabled(open);
}

// The order of the steps matters: classes are registered before the form text is read, the objects
// are found before anything uses them, and the widgets exist before SetGridSource shows the table
// in them.
TfrmDemoMain::TfrmDemoMain(QWidget* parent) : QMainWindow(parent) {
    frmDemoMain = this;
    RegisterFormClasses();
    // The holder has no owner; form_ keeps it alive, and the three pointers fetched below are only
    // borrowed from it.
    form_ = std::make_unique<TfrmDemoMainComponents>(nullptr);
    ReadComponentText(kFormText, form_.get());
    tblProtected = dynamic_cast<TTable*>(form_->FindComponent("tblProtected"));
    tblStructureBackup = dynamic_cast<TTable*>(form_->FindComponent("tblStructureBackup"));
    Guarantor1 = dynamic_cast<DIdurizaor*>(form_->FindComponent("Guarantor1"));
    // The form text gives a relative name. It is fixed to the start folder now, before a rebuild
    // can make another folder current.
    Guarantor1->SetErrorLogFile(LogFileFromStart(Guarantor1->ErrorLogFile()));
    Guarantor1->SetOnStartRebuild(
        [this](TTable* table, bool& go_on) { Guarantor1StartRebuild(table, go_on); });
    Guarantor1->SetOnEndRebuild(
        [this](TTable* table, bool successful) { Guarantor1EndRebuild(table, successful); });
    DataSource1 = std::make_unique<TDataSource>(tblProtected);

    // The component's steps let the window repaint and answer meanwhile.
    Application.SetMessagePump([] { QCoreApplication::processEvents(); });

    setWindowTitle(QStringLiteral("Table Protection Test"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    setFont(font);
    resize(894, 402);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    // The strips have fixed heights: 34 for the toolbar, 94 for the settings, 25 for the navigator
    // and 23 for the status line. The stretch factor of 1 on Panel2, and on the grid inside it,
    // gives them the height that remains.
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Panel1 = new QFrame(client);
    Panel1->setFixedHeight(34);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    column->addWidget(Panel1);
    Panel2 = new QFrame(client);
    column->addWidget(Panel2, 1);
    auto* inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    Panel3 = new QFrame(Panel2);
    Panel3->setFixedHeight(94);
    inner->addWidget(Panel3);

    // The model reads the table directly. The connection below names DBNavigator1, which is
    // created a few lines further on; that holds because the lambda reads the member only when
    // data changes.
    model_ = new TTableModel(tblProtected, this);
    // An edit in the grid puts the table in edit state: Post and Cancel apply.
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this] { DBNavigator1->UpdateButtons(tblProtected); });
    DBGrid1 = new QTableView(Panel2);
    DBGrid1->setMinimumHeight(133);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->verticalHeader()->setFixedWidth(18);
    inner->addWidget(DBGrid1, 1);
    DBNavigator1 = new TDBNavigator(Panel2, [this](TDBNavigator::Button b) {
        Run([this, b] { NavigatorClick(b); });
    });
    inner->addWidget(DBNavigator1, 0, Qt::AlignLeft);

    auto* status = new QFrame(Panel2);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setFixedHeight(23);
    auto* status_row = new QHBoxLayout(status);
    status_row->setContentsMargins(0, 0, 0, 0);
    status_row->setSpacing(0);
    StatusBar1 = new QLabel(status);
    StatusBar1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_row->addWidget(StatusBar1, 1);
    Panel4 = new QLabel(status);
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel4->setFixedWidth(279);
    QFont small = font;
    small.setPixelSize(12);
    Panel4->setFont(small);
    Panel4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_row->addWidget(Panel4);
    inner->addWidget(status);

    BuildToolbar();
    BuildSettings();
    BuildMenus();
    // Comes last because it ends in ShowTable, which needs the model, the grid and the navigator.
    SetGridSource(DataSource1.get());
}

// form_ is a member and is destroyed before the QMainWindow base deletes the child widgets. The
// grid would therefore outlive the table it shows, so it is detached here. The message pump is
// emptied first, so the toolkit stops running Qt events for a window that is going away.
TfrmDemoMain::~TfrmDemoMain() {
    Application.SetMessagePump({});
    if (frmDemoMain == this) frmDemoMain = nullptr;
    // The grid's model reads the table: let the view go first.
    DBGrid1->setModel(nullptr);
}

void TfrmDemoMain::BuildToolbar() {
    btnProtectTable = ToolbarButton(Panel1, kProtect, 4, 80, 23);
    btnOpenTable = ToolbarButton(Panel1, "&Open", 88, 80, 23);
    btnCloseTable = ToolbarButton(Panel1, "&Close", 172, 80, 23);
    btnBreak = ToolbarButton(Panel1, "&Break", 256, 80, 23);
    btnIndex = ToolbarButton(Panel1, "&Index", 340, 80, 23);
    // The left edges are 84 apart, a width of 80 and a gap of 4.
    BitBtn1 = ToolbarButton(Panel1, "&Exit", 424, 75, 25);
    connect(btnProtectTable, &QPushButton::clicked, this, [this] { Run([this] { btnProtectTableClick(); }); });
    connect(btnOpenTable, &QPushButton::clicked, this, [this] { Run([this] { btnOpenTableClick(); }); });
    connect(btnCloseTable, &QPushButton::clicked, this, [this] { Run([this] { btnCloseTableClick(); }); });
    connect(btnBreak, &QPushButton::clicked, this, [this] { Run([this] { btnBreakClick(btnBreak); }); });
    connect(btnIndex, &QPushButton::clicked, this, [this] { Run([this] { btnIndexClick(btnIndex); }); });
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmDemoMain::BuildSettings() {
    QFont heading = font();
    heading.setBold(true);
    heading.setUnderline(true);
    Label(Panel3, "Protected Table", 8, 2)->setFont(heading);
    Label(Panel3, "Alias", 8, 26);
    Label(Panel3, "Table", 8, 56);
    comboBoxSetProtAlias = ChoiceList(Panel3, 52, 24);
    ComboBoxSetProtTable = ChoiceList(Panel3, 52, 54);
    Label(Panel3, "Backup Structure Table", 200, 2)->setFont(heading);
    Label(Panel3, "Alias", 200, 26);
    Label(Panel3, "Table", 200, 56);
    comboBoxSetBackupAlias = ChoiceList(Panel3, 244, 24);
    ComboBoxSetBackupTable = ChoiceList(Panel3, 244, 54);
    Label(Panel3, "Password", 396, 26);
    Label(Panel3, "Error log file", 396, 56);
    // The password box belongs to the window and lies over the panel.
    Edit2 = new QLineEdit(this);
    Edit2->setMaxLength(12);
    Edit2->setEchoMode(QLineEdit::Password);
    Edit1 = new QLineEdit(Panel3);
    // The preset "Errorlog.txt" has exactly the 12 characters allowed. It repeats the name in the
    // form text and is set before textChanged is connected, so it does not reach the component
    // from here; the two names must be kept equal by hand.
    Edit1->setMaxLength(12);
    Edit1->setText(QStringLiteral("Errorlog.txt"));
    Edit1->setGeometry(484, 54, 104, 22);
    // Installed only after Edit2 exists, because the filter places that box. Edit2 gets no
    // geometry here for the same reason.
    Panel3->installEventFilter(this);

    auto* bevel = new QFrame(Panel3);
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(600, 4, 288, 84);
    TUinstalled = new TGrayCheckBox(QStringLiteral("Is TUtility DLL Installed"), bevel);
    TUtest = new TGrayCheckBox(QStringLiteral("Use TUtility DLL for testing (slower)"), bevel);
    TUrepair = new TGrayCheckBox(QStringLiteral("Use TUtility DLL for repair"), bevel);
    TUinstalled->setGeometry(8, 4, 276, 24);
    TUtest->setGeometry(8, 30, 276, 24);
    TUrepair->setGeometry(8, 56, 276, 24);

    // activated is sent for a choice by the user and not for a change by code, so refilling a list
    // does not set a table name.
    connect(comboBoxSetProtAlias, &QComboBox::activated, this, [this] { Run([this] { comboBoxSetProtAliasChange(); }); });
    connect(ComboBoxSetProtTable, &QComboBox::activated, this, [this] { Run([this] { ComboBoxSetProtTableChange(); }); });
    connect(comboBoxSetBackupAlias, &QComboBox::activated, this, [this] { Run([this] { comboBoxSetBackupAliasChange(); }); });
    connect(ComboBoxSetBackupTable, &QComboBox::activated, this, [this] { Run([this] { ComboBoxSetBackupTableChange(); }); });
    // textChanged comes with every keystroke, so the component is given each intermediate text as
    // well.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Run([this] { Edit1Change(); }); });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { Run([this] { Edit2Change(); }); });
    // A state changed by code counts as a click, as the option chain relies on.
    connect(TUinstalled, &QCheckBox::stateChanged, this, [this] { Run([this] { TUinstalledClick(); }); });
    connect(TUtest, &QCheckBox::stateChanged, this, [this] { Run([this] { TUtestClick(); }); });
    connect(TUrepair, &QCheckBox::stateChanged, this, [this] { Run([this] { TUrepairClick(); }); });
}

void TfrmDemoMain::BuildMenus() {
    // Ties a menu action to a member function and sends the call through Run, so menu commands
    // handle exceptions as the buttons do.
    auto bind = [this](QAction* action, void (TfrmDemoMain::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    bind(file->addAction(QStringLiteral("&Open")), &TfrmDemoMain::btnOpenTableClick);
    bind(file->addAction(QStringLiteral("&Close")), &TfrmDemoMain::btnCloseTableClick);
    file->addSeparator();
    bind(file->addAction(QStringLiteral("Change index to &secondary")), &TfrmDemoMain::Changeindextosecondary1Click);
    bind(file->addAction(QStringLiteral("Change index to &primary")), &TfrmDemoMain::Changeindextoprimary1Click);
    file->addSeparator();
    // Bound to nothing, as the window has always had it.
    Exit1 = file->addAction(QStringLiteral("E&xit"));
    QMenu* breaks = menuBar()->addMenu(QStringLiteral("&Break"));
    bind(breaks->addAction(QStringLiteral("&Table file")), &TfrmDemoMain::Button2Click);
    bind(breaks->addAction(QStringLiteral("&Primary Index")), &TfrmDemoMain::PrimaryIndex1Click);
    bind(breaks->addAction(QStringLiteral("&Secondary Index")), &TfrmDemoMain::SecondaryIndex1Click);
    QMenu* protection = menuBar()->addMenu(QStringLiteral("&Protection"));
    On1 = protection->addAction(QStringLiteral("&On"));
    Off1 = protection->addAction(QStringLiteral("O&ff"));
    // The window starts unprotected, in step with the button's first caption. On and Off call the
    // same toggle, so just the one that applies may be enabled; otherwise "On" could switch
    // protection off.
    Off1->setEnabled(false);
    bind(On1, &TfrmDemoMain::btnProtectTableClick);
    bind(Off1, &TfrmDemoMain::btnProtectTableClick);
    About1 = menuBar()->addAction(QStringLiteral("&About"));
    bind(About1, &TfrmDemoMain::About1Click);

    PopupMenu1 = new QMenu(this);
    bind(PopupMenu1->addAction(QStringLiteral("&Table File")), &TfrmDemoMain::Button2Click);
    bind(PopupMenu1->addAction(QStringLiteral("&Primary Index")), &TfrmDemoMain::PrimaryIndex1Click);
    bind(PopupMenu1->addAction(QStringLiteral("&Secondary Index")), &TfrmDemoMain::SecondaryIndex1Click);
    PopupMenu2 = new QMenu(this);
    bind(PopupMenu2->addAction(QStringLiteral("Activate &Primary Index")), &TfrmDemoMain::Changeindextoprimary1Click);
    bind(PopupMenu2->addAction(QStringLiteral("Activate &Secondary Index")), &TfrmDemoMain::Changeindextosecondary1Click);
}

bool TfrmDemoMain::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Run([this] { FormActivate(); });
    return QMainWindow::event(e);
}

bool TfrmDemoMain::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Panel3 && (e->type() == QEvent::Move || e->type() == QEvent::Resize ||
                              e->type() == QEvent::Show)) {
        // Edit2 is a child of the window, so the panel's point (484, 24) is converted to window
        // coordinates. That puts the box on the Password row, flush with Edit1 at x = 484.
        const QPoint at = Panel3->mapTo(this, QPoint(484, 24));
        Edit2->setGeometry(at.x(), at.y(), 104, 22);
        // The central widget is a sibling of Edit2 and could cover it.
        Edit2->raise();
    }
    // The event is only watched; the panel still receives it.
    return QMainWindow::eventFilter(watched, e);
}

// Exceptions must not travel through Qt's event loop, so each handler ends here. HandleException
// is called inside the catch block, while the exception is still the current one.
void TfrmDemoMain::Run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        try {
            Application.HandleException();
        } catch (...) {
            // The error box itself could not be shown; nothing is left to tell.
        }
    }
}

// The caption is the only record of the state. Changing the text of the button in any other place
// would also switch protection.
bool TfrmDemoMain::ProtectionOn() const { return btnProtectTable->text() == kUnProtect; }

// A null source takes the model off the grid, so that repainting does not read the table while the
// component works on it. A source puts the model back and shows the table.
void TfrmDemoMain::SetGridSource(TDataSource* source) {
    grid_source_ = source;
    DBGrid1->setModel(source != nullptr ? model_ : nullptr);
    if (source == nullptr) return;
    // Setting a model gives the view a new selection model, so the connection has to be made again
    // each time.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // While ShowTable moves the selection to match the table, the table must not be
                // moved in turn. An invalid index means that no row is current.
                if (following_ || !current.isValid()) return;
                Run([this, row = current.row()] {
                    // Skipped when the table already stands on that row, so a needless move is
                    // avoided.
                    if (row != model_->CurrentRow()) model_->MoveTo(row);
                    DBNavigator1->UpdateButtons(tblProtected);
                    DBGrid1->viewport()->update();
                });
            });
    ShowTable();
}

// Brings the grid and the navigator in line with the table, in that direction only. following_ is
// set around the reload and the selection, because both can change the current row and would
// otherwise be taken for the user's move.
void TfrmDemoMain::ShowTable() {
    if (grid_source_ != nullptr) {
        following_ = true;
        model_->Reload();
        const int row = model_->CurrentRow();
        // A closed or empty table may give no valid row; the grid then keeps no selection from
        // here.
        if (row >= 0 && row < model_->rowCount()) {
            DBGrid1->setCurrentIndex(model_->index(row, 0));
        }
        following_ = false;
    }
    DBNavigator1->UpdateButtons(tblProtected);
}

void TfrmDemoMain::FormActivate() {
    Panel4->setText(QString::fromStdString("Thank you for using DIdurizaor version " +
                                           Guarantor1->Version()));
    TStringList names;
    Session.GetAliasNames(names);
    names.Sort();
    for (const std::string& name : names) AddSorted(comboBoxSetProtAlias, QString::fromStdString(name));
    for (const std::string& name : names) AddSorted(comboBoxSetBackupAlias, QString::fromStdString(name));
}

// Only switches captions and menu items; the table is not touched. The new state takes effect at
// the next open or index change, when ProtectionOn is asked.
void TfrmDemoMain::btnProtectTableClick() {
    if (btnProtectTable->text() == kProtect) {
        On1->setEnabled(false);
        Off1->setEnabled(true);
        btnProtectTable->setText(kUnProtect);
        StatusBar1->setText(QStringLiteral("Table Protected with the Component"));
    } else {
        On1->setEnabled(true);
        Off1->setEnabled(false);
        btnProtectTable->setText(kProtect);
        StatusBar1->setText(QStringLiteral("Table Protection is Off"));
    }
}

void TfrmDemoMain::btnOpenTableClick() {
    if (!ProtectionOn()) {
        {
            // The inner block ends the busy cursor before the grid is refilled.
            const BusyCursor busy;
            tblProtected->Open();
        }
        ShowTable();
        return;
    }
    // The component lets the window handle events during its work. A navigator click in that time
    // would act on a table that is being tested or rebuilt.
    DBNavigator1->setEnabled(false);
    StatusBar1->setText(QStringLiteral("Opening the table in protected mode..."));
    // Paints the message at once instead of waiting for the next pass of the event loop, which the
    // following call may hold up.
    StatusBar1->repaint();
    SetGridSource(nullptr);
    {
        const BusyCursor busy;
        Guarantor1->ProtectedOpen();
    }
    SetGridSource(DataSource1.get());
    StatusBar1->setText(QStringLiteral("Table protected with the component"));
    // Enabling the whole navigator does not enable each button: Qt leaves those off that
    // UpdateButtons turned off singly, as SetGridSource has just had it do.
    DBNavigator1->setEnabled(true);
}

void TfrmDemoMain::btnCloseTableClick() {
    // Without an open table there is nothing to close, and the grid already shows that.
    if (!tblProtected->Active()) return;
    tblProtected->Close();
    ShowTable();
}

// Without protection the table switches its index itself. With protection the component does it,
// and the name must be handed over before ChangeIndex, which takes no argument.
void TfrmDemoMain::ChangeIndexTo(const std::string& name) {
    if (!ProtectionOn()) {
        tblProtected->SetIndexName(name);
    } else {
        SetGridSource(nullptr);
        Guarantor1->SetNewIndexName(name);
        {
            const BusyCursor busy;
            Guarantor1->ChangeIndex();
        }
        SetGridSource(DataSource1.get());
    }
    // Needed for the unprotected way; on the protected way SetGridSource has already shown the
    // table, and this repeats it.
    ShowTable();
    DBGrid1->viewport()->update();
}

void TfrmDemoMain::Changeindextoprimary1Click() { ChangeIndexTo(""); }
void TfrmDemoMain::Changeindextosecondary1Click() { ChangeIndexTo("t"); }

QPoint TfrmDemoMain::PopupPoint(const QWidget* button) const {
    const QPoint panel = Panel1->mapTo(centralWidget(), QPoint(0, 0));
    const QRect frame = frameGeometry();
    // The panel's position is taken within the central widget, which leaves out the title and menu
    // bars; three button heights allow roughly for them and the button. With the window frame at
    // (100, 100) and the panel at (0, 0), the Break button at (256, 5) with height 23 gives (356,
    // 174).
    return QPoint(frame.left() + panel.x() + button->x(),
                  frame.top() + panel.y() + button->y() + 3 * button->height());
}

// popup returns at once, and the chosen action arrives later through its own connection.
void TfrmDemoMain::btnBreakClick(QPushButton* Sender) { PopupMenu1->popup(PopupPoint(Sender)); }
void TfrmDemoMain::btnIndexClick(QPushButton* Sender) { PopupMenu2->popup(PopupPoint(Sender)); }

void TfrmDemoMain::comboBoxSetProtAliasChange() {
    ChooseAlias(tblProtected, comboBoxSetProtAlias, ComboBoxSetProtTable);
}

void TfrmDemoMain::ComboBoxSetProtTableChange() {
    tblProtected->SetTableName(Text(ComboBoxSetProtTable));
}

void TfrmDemoMain::comboBoxSetBackupAliasChange() {
    ChooseAlias(tblStructureBackup, comboBoxSetBackupAlias, ComboBoxSetBackupTable);
}

void TfrmDemoMain::ComboBoxSetBackupTableChange() {
    tblStructureBackup->SetTableName(Text(ComboBoxSetBackupTable));
}

void TfrmDemoMain::Edit1Change() {
    // An empty box stays an empty name; any other text is tied to the start folder.
    Guarantor1->SetErrorLogFile(LogFileFromStart(Edit1->text().toStdString()));
}
void TfrmDemoMain::Edit2Change() { Guarantor1->SetPassword(Edit2->text().toStdString()); }

// The two dependent boxes follow this one. Checking it tells the component first and then reads
// both settings back, so the boxes show what the component holds. Unchecking turns them gray, and
// each box that changes runs its own handler, which passes false because gray is not Checked.
void TfrmDemoMain::TUinstalledClick() {
    if (TUinstalled->checkState() == Qt::Checked) {
        Guarantor1->SetTUtilDLLinstalled(true);
        TUtest->setCheckState(Guarantor1->UseTUtilForTest() ? Qt::Checked : Qt::Unchecked);
        TUrepair->setCheckState(Guarantor1->UseTUtilForRepair() ? Qt::Checked : Qt::Unchecked);
    } else {
        Guarantor1->SetTUtilDLLinstalled(false);
        TUtest->setCheckState(Qt::PartiallyChecked);
        TUrepair->setCheckState(Qt::PartiallyChecked);
    }
}

void TfrmDemoMain::TUtestClick() {
    Guarantor1->SetUseTUtilForTest(TUtest->checkState() == Qt::Checked);
}

void TfrmDemoMain::TUrepairClick() {
    Guarantor1->SetUseTUtilForRepair(TUrepair->checkState() == Qt::Checked);
}

// Closes the table and overwrites a few bytes in one of its files. With table "customer.db" and
// kPrimaryIndex, the file looked for is "customer.px" in the alias's directory.
void TfrmDemoMain::BreakFile(const diduriza::damage::Kind& kind) {
    // Raises for a name that is no alias. Coming first, it leaves the table open in that case.
    const std::string directory = diduriza::damage::AliasDirectory(tblProtected->DatabaseName());
    const std::string& table = tblProtected->TableName();
    // find gives npos when there is no dot, and the smaller of that and the length keeps the whole
    // name.
    const std::string base = table.substr(0, std::min(table.find('.'), table.size()));
    const std::string name = table.find('.') == std::string::npos ? "" : base;
    // Closed before the bytes are written, so the next open has to read the damaged file.
    if (tblProtected->Active()) {
        tblProtected->Close();
        ShowTable();
    }
    std::string path, why;
    switch (diduriza::damage::Apply(kind, directory, name, &path, &why)) {
        case diduriza::damage::Outcome::kDone:
            ShowMessage(kind.message);
            break;
        case diduriza::damage::Outcome::kFailed:
            // Saying "broken" of a file that was never touched would mislead.
            MessageDlg("The file " + path + " could not be changed: " + why + ".", mtError, {mbOK});
            break;
        // Without such a file nothing was written and no box appears, though the table may have
        // been closed above.
        case diduriza::damage::Outcome::kNoFile:
            break;
    }
}

void TfrmDemoMain::Button2Click() {
    const int answer =
        MessageDlg(diduriza::damage::kDataFileWarning, mtWarning, {mbYes, mbCancel});
    // Any answer but Yes, such as a box closed without a choice, leaves the file alone.
    if (answer != mrYes) return;
    BreakFile(diduriza::damage::kDataFile);
}

void TfrmDemoMain::PrimaryIndex1Click() {
    BreakFile(diduriza::damage::kPrimaryIndex);
}

void TfrmDemoMain::SecondaryIndex1Click() {
    BreakFile(diduriza::damage::kSecondaryIndex);
}

void TfrmDemoMain::About1Click() {
    if (AboutBox != nullptr) AboutBox->exec();
}

void TfrmDemoMain::Guarantor1StartRebuild(TTable* aProtectedTable, bool& isOKtoContinue) {
    const int answer = MessageDlg("Preparing to start rebuild process of " +
                                      aProtectedTable->TableName() +
                                      ".  Do you want to go ahead with the rebuild process ?",
                                  mtConfirmation, mbYesNo);
    // The component reads the answer from this reference. Only Yes lets the rebuild go on.
    isOKtoContinue = answer == mrYes;
}

void TfrmDemoMain::Guarantor1EndRebuild(TTable* aProtectedTable, bool Successful) {
    ShowMessage("Finished rebuild process of " + aProtectedTable->TableName() +
                (Successful ? " and it was successful" : " and it was NOT successful"));
}

// Carries out one button on the data source's table, then shows the result in the grid and the
// buttons. An exception skips that last step and ends in Run.
void TfrmDemoMain::NavigatorClick(TDBNavigator::Button button) {
    TTable* table = DataSource1->DataSet();
    switch (button) {
        case TDBNavigator::nbFirst: table->First(); break;
        case TDBNavigator::nbPrior: table->Prior(); break;
        case TDBNavigator::nbNext: table->Next(); break;
        case TDBNavigator::nbLast: table->Last(); break;
        case TDBNavigator::nbInsert: table->Insert(); break;
        case TDBNavigator::nbDelete:
            // Returns without a refresh, since nothing has changed.
            if (MessageDlg("Delete record?", mtConfirmation, mbOKCancel) != mrOk) return;
            table->Delete();
            break;
        case TDBNavigator::nbEdit: table->Edit(); break;
        case TDBNavigator::nbPost: table->Post(); break;
        case TDBNavigator::nbCancel: table->Cancel(); break;
        case TDBNavigator::nbRefresh: {
            const BusyCursor busy;
            // Closing loses the position, so the row is noted first. The model is reloaded before
            // MoveTo, because the row has to be found among the records as they are now.
            const int row = model_->CurrentRow();
            table->Close();
            table->Open();
            model_->Reload();
            model_->MoveTo(row);
            break;
        }
        case TDBNavigator::nbCount: break;
    }
    ShowTable();
}
