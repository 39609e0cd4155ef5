// The demonstration's main window: pick a table and its structure backup,
// switch protection on, open the table, break it, and watch the component
// repair it at the next open or index change.
#pragma once

#include <QCheckBox>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "damage/damage.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class TComponent;
class TTable;
class TTableModel;
class DIdurizaor;

// A check box with the grayed state as a mark only: a click on a grayed box
// checks it, and a click never grays it.
class TGrayCheckBox : public QCheckBox {
    Q_OBJECT

  public:
    TGrayCheckBox(const QString& text, QWidget* parent);

  protected:
    void nextCheckState() override;
};

// What feeds the grid and the navigator: the table and whether the grid is
// attached to it.
class TDataSource {
  public:
    explicit TDataSource(TTable* table) : data_set_(table) {}
    TTable* DataSet() const { return data_set_; }

  private:
    TTable* data_set_;
};

// The record navigator.
class TDBNavigator : public QWidget {
    Q_OBJECT

  public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                  nbCancel, nbRefresh, nbCount };
    TDBNavigator(QWidget* parent, std::function<void(Button)> click);
    QToolButton* ButtonOf(Button button) const { return buttons_[button]; }
    // Enables the buttons that make sense in the table's state.
    void UpdateButtons(const TTable* table);

  private:
    QToolButton* buttons_[nbCount] = {};
};

class TfrmDemoMain : public QMainWindow {
    Q_OBJECT

  public:
    explicit TfrmDemoMain(QWidget* parent = nullptr);
    ~TfrmDemoMain() override;

    // The components the window creates from its form text.
    TTable* tblProtected = nullptr;
    TTable* tblStructureBackup = nullptr;
    DIdurizaor* Guarantor1 = nullptr;
    std::unique_ptr<TDataSource> DataSource1;

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QPushButton* btnProtectTable = nullptr;
    QPushButton* btnOpenTable = nullptr;
    QPushButton* btnCloseTable = nullptr;
    QPushButton* btnBreak = nullptr;
    QPushButton* btnIndex = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QComboBox* comboBoxSetProtAlias = nullptr;
    QComboBox* ComboBoxSetProtTable = nullptr;
    QComboBox* comboBoxSetBackupAlias = nullptr;
    QComboBox* ComboBoxSetBackupTable = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    TGrayCheckBox* TUinstalled = nullptr;
    TGrayCheckBox* TUtest = nullptr;
    TGrayCheckBox* TUrepair = nullptr;
    QTableView* DBGrid1 = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;
    QLabel* StatusBar1 = nullptr;
    QLabel* Panel4 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* On1 = nullptr;
    QAction* Off1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* About1 = nullptr;

    // The grid's source: DataSource1, or null while detached.
    TDataSource* GridDataSource() const { return grid_source_; }
    TTableModel* GridModel() const { return model_; }

    // The handlers, as the controls and menus run them.
    void FormActivate();
    void btnProtectTableClick();
    void btnOpenTableClick();
    void btnCloseTableClick();
    void btnBreakClick(QPushButton* Sender);
    void btnIndexClick(QPushButton* Sender);
    void Changeindextoprimary1Click();
    void Changeindextosecondary1Click();
    void comboBoxSetProtAliasChange();
    void ComboBoxSetProtTableChange();
    void comboBoxSetBackupAliasChange();
    void ComboBoxSetBackupTableChange();
    void Edit1Change();
    void Edit2Change();
    void TUinstalledClick();
    void TUtestClick();
    void TUrepairClick();
    void Button2Click();
    void PrimaryIndex1Click();
    void SecondaryIndex1Click();
    void About1Click();
    void Guarantor1StartRebuild(TTable* aProtectedTable, bool& isOKtoContinue);
    void Guarantor1EndRebuild(TTable* aProtectedTable, bool Successful);
    void NavigatorClick(TDBNavigator::Button button);

    // Where a popup menu opens under its toolbar button.
    QPoint PopupPoint(const QWidget* button) const;
    // Runs a handler as the message loop would: an exception that leaves it
    // reaches the standard error box.
    void Run(const std::function<void()>& handler);

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void BuildToolbar();
    void BuildSettings();
    void BuildMenus();
    void SetGridSource(TDataSource* source);
    // Reads the table into the grid again and follows its current record.
    void ShowTable();
    bool ProtectionOn() const;
    void ChangeIndexTo(const std::string& name);
    // The damage commands' shared steps.
    void BreakFile(const diduriza::damage::Kind& kind);

    std::unique_ptr<TComponent> form_;
    TTableModel* model_ = nullptr;
    TDataSource* grid_source_ = nullptr;
    bool following_ = false;  // the grid follows the table's cursor
};

extern TfrmDemoMain* frmDemoMain;
