/*
 * Builds the grid's editors and paints its rows through a delegate, and keeps the table's current
 * cell in step with the dataset's current row. The delegate reads the grid's hooks and its private
 * columns (it is a friend): the pick column gets a combo box of codes, and other cells get a line
 * edit with the window's mask and length. FollowCurrentRow pulls the dataset row into the view,
 * and m_syncing stops currentChanged from pushing that move back. A user move goes the other way
 * through TEventModel::setCurrentRow. CellClicked sets m_dropDown, and the next pick editor's
 * setEditorData uses it up.
 */
#include "windows/editform/EventGrid.h"

#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "windows/editform/EventModel.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

// Editors, masks and the painting of the event grid.
class TEventGridDelegate : public QStyledItemDelegate
{
public:
    // Parented to the grid, so the grid deletes it. m_grid gives access to the hooks and to
    // m_pickColumn, m_ellipsisColumn and m_dropDown.
    explicit TEventGridDelegate(TEventGrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The combo replaces the default editor only when the PickList hook is set. Each item's
        // data holds its code, which setEditorData finds with findData and setModelData writes
        // back with currentData.
        if (index.column() == m_grid->m_pickColumn && m_grid->PickList) {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("PickEditor"));
            for (const auto &[caption, code] : m_grid->PickList())
                combo->addItem(caption, code);
            return combo;
        }
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setObjectName(QStringLiteral("CellEditor"));
            // An empty mask or a length of 0 or less leaves the line edit's defaults in place.
            if (m_grid->EditMask) {
                const QString mask = m_grid->EditMask(index);
                if (!mask.isEmpty())
                    line->setInputMask(mask);
            }
            if (m_grid->MaxLength) {
                const int length = m_grid->MaxLength(index);
                if (length > 0)
                    line->setMaxLength(length);
            }
        }
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && index.column() == m_grid->m_pickColumn) {
            const int code = m_grid->PickedCode ? m_grid->PickedCode(index) : 0;
            // findData gives -1 for a code not in the list, and std::max turns that into the first
            // entry. For example, a cell code of 7 that the list lacks selects index 0.
            combo->setCurrentIndex(std::max(0, combo->findData(code)));
            if (m_grid->m_dropDown) {
                m_grid->m_dropDown = false;
                // The flag works once. A zero-delay timer shows the popup after the view has
                // placed and shown the editor, so the list drops down at the cell.
                QTimer::singleShot(0, combo, &QComboBox::showPopup);
            }
            return;
        }
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(index.data(Qt::EditRole).toString());
            // Selecting all means the first typed key replaces the cell's text.
            line->selectAll();
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor); combo && index.column() == m_grid->m_pickColumn) {
            model->setData(index, combo->currentData(), Qt::EditRole);
            return;
        }
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // Unchanged text is no edit: leaving a cell does not touch its row.
            const QString text = line->text();
            // For example, a cell showing "08:00" left as "08:00" makes no setData call, so the
            // dataset is not put into edit state.
            if (text == index.data(Qt::EditRole).toString())
                return;
            model->setData(index, text, Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QPalette &palette = m_grid->palette();
        // The highlight goes by row only, so every cell of the current row is highlighted whatever
        // the current column.
        const bool current = m_grid->currentIndex().isValid() && m_grid->currentIndex().row() == index.row();
        // Odd rows in the window colour, even ones in the button face; the current row highlighted
        // in bold.
        if (current) {
            option->backgroundBrush = palette.brush(QPalette::Highlight);
            option->palette.setBrush(QPalette::Text, palette.brush(QPalette::HighlightedText));
            option->font.setBold(true);
        } else {
            option->backgroundBrush = palette.brush((index.row() % 2 == 0) ? QPalette::Base : QPalette::Button);
        }
        // Clearing these flags stops the style from drawing its own selection or focus frame over
        // the brushes chosen above.
        option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
        if (m_grid->RowStruckOut && m_grid->RowStruckOut(index.row()))
            option->font.setStrikeOut(true);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        QRect button;
        // This is the same test mouseReleaseEvent uses: the ellipsis column, the current row, an
        // enabled cell, and EllipsisEnabled either unset or true.
        if (index.column() == m_grid->m_ellipsisColumn && m_grid->currentIndex().row() == index.row()
            && (index.flags() & Qt::ItemIsEnabled) && (!m_grid->EllipsisEnabled || m_grid->EllipsisEnabled())) {
            button = m_grid->EllipsisRect(index.row());
            // The text area ends one pixel left of the button, so text never runs under it.
            opt.rect.setRight(button.left() - 1);
        }
        // The whole cell, button area included, is filled before the brush is cleared. Otherwise
        // drawControl would paint the background again, over the narrower rect only.
        painter->fillRect(option.rect, opt.backgroundBrush);
        opt.backgroundBrush = Qt::NoBrush;
        QStyle *style = m_grid->style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, m_grid);
        if (button.isValid()) {
            QStyleOptionButton b;
            b.rect = button;
            b.text = QStringLiteral("…");
            b.state = QStyle::State_Enabled | QStyle::State_Raised;
            b.palette = m_grid->palette();
            style->drawControl(QStyle::CE_PushButton, &b, painter, m_grid);
        }
    }

private:
    TEventGrid *m_grid;
};

// NoSelection leaves the painted current row as the only marker. AnyKeyPressed opens an editor as
// soon as the user types. Rows get a fixed height of the font height plus 8.
TEventGrid::TEventGrid(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new TEventGridDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    // Header clicks are passed on as titleClicked. Plain cell clicks go to CellClicked, which
    // drops the pick list down.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TEventGrid::titleClicked);
    connect(this, &QAbstractItemView::clicked, this, &TEventGrid::CellClicked);
}

void TEventGrid::SetEventModel(TEventModel *model)
{
    m_model = model;
    setModel(model);
    // After each current-row change, reset, insert or removal in the model, the view moves back
    // onto the dataset's row.
    connect(model, &TDataSetModel::currentRowChanged, this, [this] { FollowCurrentRow(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { FollowCurrentRow(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FollowCurrentRow(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { FollowCurrentRow(); });
}

void TEventGrid::FollowCurrentRow(int column)
{
    // The row is -1 when the dataset is inactive. A column of -1 keeps the view's current column,
    // or column 0 when there is none.
    if (!m_model || !m_model->DataSet())
        return;
    const int row = m_model->DataSet()->Active() ? m_model->DataSet()->CurrentIndex() : -1;
    const int col = column >= 0 ? column : std::max(0, currentIndex().column());
    // Nothing is done when the view is already there. For example, with the dataset on row 3, the
    // view on row 3, column 2, and column -1, the method returns at once.
    if (row == currentIndex().row() && (column < 0 || column == currentIndex().column()))
        return;
    // While m_syncing is set, currentChanged neither posts nor moves the dataset. NoUpdate leaves
    // the selection untouched.
    m_syncing = true;
    if (row < 0 || row >= m_model->rowCount())
        selectionModel()->clearCurrentIndex();
    else
        selectionModel()->setCurrentIndex(m_model->index(row, col), QItemSelectionModel::NoUpdate);
    m_syncing = false;
    viewport()->update();
}

QRect TEventGrid::EllipsisRect(int row) const
{
    if (m_ellipsisColumn < 0 || !m_model || row < 0)
        return QRect();
    const QRect cell = visualRect(m_model->index(row, m_ellipsisColumn));
    if (!cell.isValid())
        return QRect();
    // The button is a square with a side of the cell height minus 2, flush right and 1 px below
    // the top. For a cell spanning x 0..99 and 24 px high, the side is 22 and the left edge is 77.
    const int side = cell.height() - 2;
    return QRect(cell.right() - side, cell.top() + 1, side, side);
}

void TEventGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The repaint redraws both the old and the new row, because the row highlight depends on
    // currentIndex.
    viewport()->update();
    if (m_syncing || !m_model)
        return;
    // A move to another column asks the window to post the pending edit.
    if (current.isValid() && previous.isValid() && current.column() != previous.column() && OnPostPending)
        OnPostPending(); // leaving a column posts
    if (current.isValid() && current.row() != previous.row()) {
        // If the model refuses the row change, the view snaps back to the dataset's row. This
        // happens on a zero-delay timer, after the current change in progress has finished.
        if (!m_model->setCurrentRow(current.row()))
            QTimer::singleShot(0, this, [this] { FollowCurrentRow(); });
    }
}

bool TEventGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!index.isValid())
        return QTableView::edit(index, trigger, event);
    // A double click the window handles opens no editor.
    if (trigger == QAbstractItemView::DoubleClicked && OnDoubleClick && OnDoubleClick(index))
        return false;
    // Only an editor about to open asks the window (a moving current cell asks nothing).
    const bool opens = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
    // Triggers outside editTriggers, such as a moving current cell, and calls made while an editor
    // is already open go to the base without asking the window.
    if (!opens || state() == QAbstractItemView::EditingState)
        return QTableView::edit(index, trigger, event);
    // Read-only cells are refused before CanEdit runs, so the window is asked only about writable
    // cells.
    if (!(model()->flags(index) & Qt::ItemIsEditable))
        return false;
    if (CanEdit && !CanEdit(index))
        return false;
    return QTableView::edit(index, trigger, event);
}

void TEventGrid::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The grid never adds or removes a row by itself.
    if (event->key() == Qt::Key_Insert || (ctrl && event->key() == Qt::Key_Delete)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        // The pending edit is posted before the move. On the last row, Down is then swallowed:
        // with 5 rows and the current row at 4, nothing moves. With no rows, row -1 is at least
        // -1, so Down is swallowed too.
        if (OnPostPending)
            OnPostPending();
        if (m_model && currentIndex().row() >= m_model->rowCount() - 1) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TEventGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The conditions match paint, so only a button that is actually drawn reacts. A release on it
    // calls OnEllipsis and skips the base handling.
    if (index.isValid() && index.column() == m_ellipsisColumn && index.row() == currentIndex().row()
        && EllipsisRect(index.row()).contains(event->position().toPoint()) && OnEllipsis
        && (!EllipsisEnabled || EllipsisEnabled())) {
        event->accept();
        OnEllipsis(index);
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TEventGrid::CellClicked(const QModelIndex &index)
{
    // A click on a writable reason code opens its list at once.
    if (!index.isValid() || index.column() != m_pickColumn || !(model()->flags(index) & Qt::ItemIsEditable))
        return;
    if (state() == QAbstractItemView::EditingState)
        return;
    // The flag is set before edit so that setEditorData sees it. It is cleared again when edit
    // opens no editor, so a later pick editor does not drop down without a click.
    m_dropDown = true;
    if (!edit(index, QAbstractItemView::EditKeyPressed, nullptr))
        m_dropDown = false;
}
