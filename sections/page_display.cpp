// Showing the selected section's page for the current recommendation.

#include <string>
#include <vector>

#include "sections/globals.h"
#include "sections/section_area.h"

namespace laurel::sections {

void Place(DataWindowControl& page, const Placement& placed) {
    page.SetX(placed.x);
    page.SetY(placed.y);
    page.SetWidth(placed.width);
    page.SetHeight(placed.height);
}

long SectionArea::retrievepage(DataWindowControl& page, const std::vector<rt::Value>& args, bool keep) {
    if (HoldsChanges(page)) return 0;
    const long rows = page.Retrieve(args);
    // The database has said why it failed; what the page held belongs to what was shown before,
    // unless that stays on show.
    if (rows == -1 && !keep) page.Reset();
    return rows;
}

void SectionArea::page_display() {
    ShowSection(false);
}

bool SectionArea::page_display_or_stay() {
    return ShowSection(true);
}

bool SectionArea::ShowSection(bool stayOnFailure) {
    if (current_id.empty() || current_id == kNoRecommendation) return true;

    // A handle outside the tree shows section 一, as the root does.
    const Section* at = SectionAt(current_page);
    const Section& section = at ? *at : *SectionAt(kFirstSection);
    // Every page is read before anything on the screen changes: a section that cannot be read
    // leaves the one on show as it was, every field of it, a page it shares with it included.
    for (const Placement& placed : section.read) {
        DataWindowControl& page = PageOf(placed.page);
        long rows = 0;
        if (&page == &dw_no71)
            rows = retrievepage(page, {current_id, current_ry}, stayOnFailure);
        else if (&page == &dw_no81)
            rows = retrievepage(page, {current_id, current_dw}, stayOnFailure);
        else
            rows = retrievepage(page, {current_id}, stayOnFailure);
        if (rows == -1 && stayOnFailure) return false;
        // The list of the contributors or units shows the one whose detail is shown.
        if (&page == &dw_no72 && current_ry > 0) page.ScrollToRow(current_ry);
        if (&page == &dw_no82 && current_dw > 0) page.ScrollToRow(current_dw);
    }

    st_2.Show();
    cb_p.Show();
    cb_n.Show();
    for (const Placement& placed : section.read) Place(PageOf(placed.page), placed);
    st_2.SetText(PaddedCaption(section));
    hidedw();

    for (AreaControl shown : section.shown) {
        rt::ui::Control& control = AreaControlOf(shown);
        if (&control == &st_sub) st_sub.SetText(section.sub);
        control.Show();
    }
    if (section.list != nullptr) cb_page_show();
    return true;
}

}  // namespace laurel::sections
