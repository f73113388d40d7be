// What the view manager asks of the skin editor's tree view (the control
// named "*i*TreeView"): when a click in edit mode selects a control, the
// tree view lists the level of the tree that control lies in.
#pragma once

class QV_ViewControl;

class QV_View_ITreeView
{
public:
    virtual ~QV_View_ITreeView() = default;
    // Lists the children of parent from the first one on and redraws.
    virtual void showChildrenOf(QV_ViewControl* parent) = 0;
};
