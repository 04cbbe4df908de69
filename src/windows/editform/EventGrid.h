#pragma once

#include <QList>
#include <QTableView>

#include <functional>
#include <utility>

class TEventModel;

// The stamp editing window's event grid: a table over the window's events that keeps its
// current row on the dataset's current row, paints rows alternately with the current one
// highlighted in bold, and behaves as the window wants: it never adds a row by itself (Insert,
// Ctrl+Delete and Down on the last row do nothing), a click on a writable reason code drops the
// code list down at once, the allocation column carries an ellipsis button, and editors use the
// masks the window gives. What a cell means is the window's business, asked through the hooks.
class TEventGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TEventGrid(QWidget *parent = nullptr);

    using QTableView::edit;

    void SetEventModel(TEventModel *model);
    TEventModel *EventModel() const { return m_model; }

    // The column whose cells pick a code from a list, and the one with the ellipsis button.
    void SetPickColumn(int column) { m_pickColumn = column; }
    int PickColumn() const { return m_pickColumn; }
    void SetEllipsisColumn(int column) { m_ellipsisColumn = column; }
    int EllipsisColumn() const { return m_ellipsisColumn; }
    // Where the ellipsis button of a row is drawn (empty when the row shows none).
    QRect EllipsisRect(int row) const;

    // Hooks of the window.
    // Before an editor opens: false refuses it (the editing limits said no, with their message).
    std::function<bool(const QModelIndex &)> CanEdit;
    // A double click on a data cell: true when the window handled it (no editor then).
    std::function<bool(const QModelIndex &)> OnDoubleClick;
    // The ellipsis button of a cell was pressed.
    std::function<void(const QModelIndex &)> OnEllipsis;
    // The input mask of a cell's editor (empty: none) and its longest text (0: any).
    std::function<QString(const QModelIndex &)> EditMask;
    std::function<int(const QModelIndex &)> MaxLength;
    // The entries of the pick column's list (caption and code) and the code of a cell.
    std::function<QList<std::pair<QString, int>>()> PickList;
    std::function<int(const QModelIndex &)> PickedCode;
    // The current cell moves to another column, or the grid wants a pending edit posted (Down).
    std::function<void()> OnPostPending;
    // A row to paint struck out (a deleted event).
    std::function<bool(int row)> RowStruckOut;
    // Whether the current row's ellipsis button is there to press.
    std::function<bool()> EllipsisEnabled;

    // Makes the dataset's current row the grid's, in `column` (-1: the current column).
    void FollowCurrentRow(int column = -1);

Q_SIGNALS:
    // A column title was clicked.
    void titleClicked(int column);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TEventGridDelegate;
    void CellClicked(const QModelIndex &index);

    TEventModel *m_model = nullptr;
    int m_pickColumn = -1;
    int m_ellipsisColumn = -1;
    bool m_syncing = false;
    bool m_dropDown = false; // the next pick editor opens its list at once
};
