#pragma once

// Image files outside DICOM: a JPEG 2000 file read into an image, and new study identities for
// a set of open series.

#include <map>
#include <string>
#include <vector>

class CDicomSeries;
class CStringA;
class MCImage;

// A new image the caller owns from a file ending in ".jp2" or ".j2k" (any letter case), or
// null. One component of 16 or 12 bits gives a 16-bit grey block (signed when the component
// is), one of 8 bits an 8-bit grey image, three or more 8-bit components an RGB image of the
// first three; anything else, an unreadable file or one that no codec format decodes, null.
MCImage* LoadJpeg2000File(const CStringA& path);

// Adds, for every study (by Study Instance UID of its first file) of the series not yet in
// the map, a newly generated Study Instance UID under the study UID root; series of one study
// share one new UID.
void MapNewStudyUIDs(const std::vector<CDicomSeries*>& series, std::map<std::string, std::string>& newStudyUIDs);
