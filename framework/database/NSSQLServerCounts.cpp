// Series and study counts recomputed from the rows below them.

#include "database/NSSQLServer.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

// Keeps the series, file and frame totals and the modality list that are stored on series and
// study rows. A recount builds them afresh: UpdateImagesInSeries totals the image rows into one
// series row, and UpdateSeriesInStudy sums the stored series totals into the study row, so the
// series must be recounted before their study. The two AddTo methods apply differences to the
// stored totals instead, without visiting the rows below. Both ways must produce the same modality
// list, so a change to its format belongs in both.
bool NSSQLServer::UpdateImagesInSeries(long long nSeriesKey)
{
    if (nSeriesKey == 0 || !m_bConnected)
        return false;
    long long files = 0;
    long long frames = 0;
    {
        // Counted by the database over the series' index: the cost stays small however
        // large the series grows. An image without Number of Frames holds one.
        NSDBStatement select(*this, "SELECT COUNT(*), TOTAL(CASE WHEN NUMBER_OF_FRAMES = '' THEN 1 ELSE "
                                    "CAST(NUMBER_OF_FRAMES AS INTEGER) END) FROM IMAGE WHERE SERIES_PRKEY = ?");
        select.Bind(1, nSeriesKey);
        // An aggregate without GROUP BY gives one row even when no image matches, so a series
        // without images goes on with 0 files and 0 frames. Three images with '', '10' and '' give
        // 3 files and 12 frames.
        if (!select.IsPrepared() || select.Step() != SQLITE_ROW)
            return false;
        files = select.GetInteger(0);
        frames = select.GetInteger(1);
    }
    {
        // An UPDATE that matches no row still ends normally, so the row is looked up first to
        // return false for an unknown series.
        NSDBStatement series(*this, "SELECT SERIES_PRKEY FROM SERIES WHERE SERIES_PRKEY = ?");
        series.Bind(1, nSeriesKey);
        if (series.Step() != SQLITE_ROW)
            return false;
    }
    NSDBStatement update(*this, "UPDATE SERIES SET FILES_IN_SERIES = ?, FRAMES_IN_SERIES = ? WHERE SERIES_PRKEY = ?");
    if (!update.IsPrepared())
        return false;
    update.Bind(1, std::to_string(files));
    update.Bind(2, std::to_string(frames));
    update.Bind(3, nSeriesKey);
    update.Step();
    return true;
}

void NSSQLServer::FindSeriesCountAndModalities(long long nStudyKey, int& nSeriesCount, int& nFileCount,
                                               int& nFrameCount, CStringA& strModalities)
{
    nSeriesCount = nFileCount = nFrameCount = 0;
    strModalities = "";
    if (!m_bConnected)
        return;
    std::vector<std::string> modalities;
    NSDBStatement select(*this, "SELECT * FROM SERIES WHERE STUDY_PRKEY = ?");
    select.Bind(1, nStudyKey);
    while (select.Step() == SQLITE_ROW)
    {
        ++nSeriesCount;
        // SELECT * is read by position here: 6, 13 and 14 follow the column order of the SERIES
        // table and must change with it.
        nFileCount += static_cast<int>(select.GetInteger(13));
        nFrameCount += static_cast<int>(select.GetInteger(14));
        std::string modality = select.GetText(6);
        if (std::find(modalities.begin(), modalities.end(), modality) == modalities.end())
            modalities.push_back(modality);
    }
    std::string joined;
    // First-seen order is kept: series with CT, MR and CT give "CT/MR".
    for (const std::string& modality : modalities)
        joined += (joined.empty() ? "" : "/") + modality;
    strModalities = joined.c_str();
}

bool NSSQLServer::UpdateSeriesInStudy(long long nStudyKey)
{
    if (!m_bConnected)
        return false;
    int series = 0, files = 0, frames = 0;
    CStringA modalities;
    // A study without series gets zeros and an empty modality list, which are written like any
    // other result.
    FindSeriesCountAndModalities(nStudyKey, series, files, frames, modalities);
    {
        NSDBStatement study(*this, "SELECT STUDY_PRKEY FROM STUDY WHERE STUDY_PRKEY = ?");
        study.Bind(1, nStudyKey);
        if (study.Step() != SQLITE_ROW)
            return false;
    }
    NSDBStatement update(*this, "UPDATE STUDY SET MODALITIES_IN_STUDY = ?, SERIES_IN_STUDY = ?, FILES_IN_STUDY = ?, "
                                "FRAMES_IN_STUDY = ? WHERE STUDY_PRKEY = ?");
    if (!update.IsPrepared())
        return false;
    update.Bind(1, std::string(modalities));
    update.Bind(2, std::to_string(series));
    update.Bind(3, std::to_string(files));
    update.Bind(4, std::to_string(frames));
    update.Bind(5, nStudyKey);
    update.Step();
    return true;
}

bool NSSQLServer::AddToSeriesCounts(long long nSeriesKey, long long nFiles, long long nFrames)
{
    if (!m_bConnected)
        return false;
    // The recount stores the totals as text, hence the casts before adding. A negative difference
    // subtracts.
    NSDBStatement update(*this, "UPDATE SERIES SET FILES_IN_SERIES = CAST(FILES_IN_SERIES AS INTEGER) + ?, "
                                "FRAMES_IN_SERIES = CAST(FRAMES_IN_SERIES AS INTEGER) + ? WHERE SERIES_PRKEY = ?");
    update.Bind(1, nFiles);
    update.Bind(2, nFrames);
    update.Bind(3, nSeriesKey);
    return update.IsPrepared() && update.Step() == SQLITE_DONE;
}

bool NSSQLServer::AddToStudyCounts(long long nStudyKey, long long nSeries, long long nFiles, long long nFrames,
                                   const std::string* pstrModality)
{
    if (!m_bConnected)
        return false;
    // A null modality leaves the list alone and changes the totals only.
    if (pstrModality != nullptr)
    {
        // Joined by "/" in the order the series came, each once, as the recount makes them.
        std::string modalities;
        bool any = false;
        {
            NSDBStatement select(*this, "SELECT MODALITIES_IN_STUDY, CAST(SERIES_IN_STUDY AS INTEGER) FROM STUDY "
                                        "WHERE STUDY_PRKEY = ?");
            select.Bind(1, nStudyKey);
            if (select.Step() != SQLITE_ROW)
                return false;
            modalities = select.GetText(0);
            // Must be read before the series total is raised below. It tells a study without
            // series from one whose series have an empty modality: both show an empty list, but
            // only the second already contains the empty entry.
            any = select.GetInteger(1) > 0;
            if (modalities == "(null)")
                modalities.clear();
        }
        bool present = false;
        if (any)
        {
            size_t start = 0;
            for (;;)
            {
                // Whole entries are compared, so "M" does not match "MR". In "CT/MR" the first
                // pass compares "CT" and the second starts at 3, where end is npos; the oversized
                // length is then clamped to the end of the text.
                const size_t end = modalities.find('/', start);
                present = present || modalities.compare(start, end - start, *pstrModality) == 0;
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        if (!present)
        {
            modalities = modalities.empty() ? *pstrModality : modalities + "/" + *pstrModality;
            NSDBStatement update(*this, "UPDATE STUDY SET MODALITIES_IN_STUDY = ? WHERE STUDY_PRKEY = ?");
            update.Bind(1, modalities);
            update.Bind(2, nStudyKey);
            if (update.Step() != SQLITE_DONE)
                return false;
        }
    }
    NSDBStatement update(*this, "UPDATE STUDY SET SERIES_IN_STUDY = CAST(SERIES_IN_STUDY AS INTEGER) + ?, "
                                "FILES_IN_STUDY = CAST(FILES_IN_STUDY AS INTEGER) + ?, "
                                "FRAMES_IN_STUDY = CAST(FRAMES_IN_STUDY AS INTEGER) + ? WHERE STUDY_PRKEY = ?");
    update.Bind(1, nSeries);
    update.Bind(2, nFiles);
    update.Bind(3, nFrames);
    update.Bind(4, nStudyKey);
    // True means the statement ran to its end, which it also does when no study has this key.
    return update.IsPrepared() && update.Step() == SQLITE_DONE;
}
