/*
 * Provides the fixed DICOM tables: transfer syntaxes, well-known UIDs with readable names, value
 * representation codes, and the storage classes that get a presentation context. The count
 * functions report table lengths, so callers need not repeat the array bounds. GetContextID turns
 * a storage class UID into a context ID computed from its position in the last table, which makes
 * the order of that table part of its meaning. The tables are separate lists that are not derived
 * from each other, so a UID added to one does not appear in the others.
 */
#include "dicom/DicomDefinitions.h"

#include <cstring>

// Each row pairs a transfer syntax UID at [i][0] with its display name at [i][1]. Row 0 is
// Implicit VR Little Endian, the DICOM default. Rows 0 to 3 differ in how the data set is encoded,
// while rows 4 to 26 name compressed pixel formats, whose data is stored in encapsulated form.
// Match on the UID and keep the name for display. Each string has 256 bytes including its
// terminator, and the row count is written into the type, so adding a row means raising 27 as
// well.
const char syntax[27][2][256] = {
    {"1.2.840.10008.1.2", "Implicit VR Little Endian"},
    {"1.2.840.10008.1.2.1", "Explicit VR Little Endian"},
    {"1.2.840.10008.1.2.1.99", "Deflated Explicit VR Little Endian Transfer Syntax"},
    {"1.2.840.10008.1.2.2", "Explicit VR Big Endian"},
    {"1.2.840.10008.1.2.4.50", "JPEG Baseline (Process 1)"},
    {"1.2.840.10008.1.2.4.51", "JPEG Extended (Process 2 & 4)"},
    {"1.2.840.10008.1.2.4.52", "JPEG Extended (Process 3 & 5)"},
    {"1.2.840.10008.1.2.4.53", "JPEG Spectral Selection, Non-Hierarchical (Process 6 & 8)"},
    {"1.2.840.10008.1.2.4.54", "JPEG Spectral Selection, Non-Hierarchical (Process 7 & 9)"},
    {"1.2.840.10008.1.2.4.55", "JPEG Full Progression, Non-Hierarchical (Process 10 & 12)"},
    {"1.2.840.10008.1.2.4.56", "JPEG Full Progression, Non-Hierarchical (Process 11 & 13)"},
    {"1.2.840.10008.1.2.4.57", "JPEG Lossless, Non-Hierarchical (Process 14)"},
    {"1.2.840.10008.1.2.4.58", "JPEG Lossless, Non-Hierarchical (Process 15)"},
    {"1.2.840.10008.1.2.4.59", "JPEG Extended, Hierarchical (Process 16 & 18)"},
    {"1.2.840.10008.1.2.4.60", "JPEG Extended, Hierarchical (Process 17 & 19)"},
    {"1.2.840.10008.1.2.4.61", "JPEG Spectral Selection, Hierarchical (Process 20 & 22)"},
    {"1.2.840.10008.1.2.4.62", "JPEG Spectral Selection, Hierarchical (Process 21 & 23)"},
    {"1.2.840.10008.1.2.4.63", "JPEG Full Progression, Hierarchical (Process 24 & 26)"},
    {"1.2.840.10008.1.2.4.64", "JPEG Full Progression, Hierarchical (Process 25 & 27)"},
    {"1.2.840.10008.1.2.4.65", "JPEG Lossless, Hierarchical(Process 28)"},
    {"1.2.840.10008.1.2.4.66", "JPEG Lossless, Hierarchical (Process 29)"},
    {"1.2.840.10008.1.2.4.70",
     "JPEG Lossless, Non-Hierarchical,First-Order Prediction (Process 14 [Selection Value 1])"},
    {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless Image Compression"},
    {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy (Near-Lossless) Image Compression"},
    {"1.2.840.10008.1.2.4.90", "JPEG 2000 Image Compression (Lossless Only)"},
    {"1.2.840.10008.1.2.4.91", "JPEG 2000 Image Compression"},
    {"1.2.840.10008.1.2.5", "RLE Lossless"},
};

// A wider UID-to-name table covering transfer syntaxes, service classes, storage classes and query
// models. Neither column is a unique key. The Verification UID stands at rows 0 and 26 with
// different names, so a search from the top finds the shorter one. Some names also repeat: both
// 1.2.840.10008.5.1.4.1.1.3 and its successor ending in 3.1 read "Ultrasound Multi-frame Image
// Storage", so a name cannot be turned back into one UID. The rows are not fully sorted either
// (the UID ending in 4.32 follows 4.32.3), which rules out a binary search.
const char uidtags[140][2][256] = {
    {"1.2.840.10008.1.1", "Verification SOP Class"},
    {"1.2.840.10008.1.2", "Implicit VR Little Endian"},
    {"1.2.840.10008.1.2.1", "Explicit VR Little Endian"},
    {"1.2.840.10008.1.2.1.99", "Deflated Explicit VR Little Endian Transfer Syntax"},
    {"1.2.840.10008.1.2.2", "Explicit VR Big Endian"},
    {"1.2.840.10008.1.2.4.50", "JPEG Baseline (Process 1)"},
    {"1.2.840.10008.1.2.4.51", "JPEG Extended (Process 2 & 4)"},
    {"1.2.840.10008.1.2.4.52", "JPEG Extended (Process 3 & 5)"},
    {"1.2.840.10008.1.2.4.53", "JPEG Spectral Selection, Non-Hierarchical (Process 6 & 8)"},
    {"1.2.840.10008.1.2.4.54", "JPEG Spectral Selection, Non-Hierarchical (Process 7 & 9)"},
    {"1.2.840.10008.1.2.4.55", "JPEG Full Progression, Non-Hierarchical (Process 10 & 12)"},
    {"1.2.840.10008.1.2.4.56", "JPEG Full Progression, Non-Hierarchical (Process 11 & 13)"},
    {"1.2.840.10008.1.2.4.57", "JPEG Lossless, Non-Hierarchical (Process 14)"},
    {"1.2.840.10008.1.2.4.58", "JPEG Lossless, Non-Hierarchical (Process 15)"},
    {"1.2.840.10008.1.2.4.59", "JPEG Extended, Hierarchical (Process 16 & 18)"},
    {"1.2.840.10008.1.2.4.60", "JPEG Extended, Hierarchical (Process 17 & 19)"},
    {"1.2.840.10008.1.2.4.61", "JPEG Spectral Selection, Hierarchical (Process 20 & 22)"},
    {"1.2.840.10008.1.2.4.62", "JPEG Spectral Selection, Hierarchical (Process 21 & 23)"},
    {"1.2.840.10008.1.2.4.63", "JPEG Full Progression, Hierarchical (Process 24 & 26)"},
    {"1.2.840.10008.1.2.4.64", "JPEG Full Progression, Hierarchical (Process 25 & 27)"},
    {"1.2.840.10008.1.2.4.65", "JPEG Lossless, Hierarchical(Process 28)"},
    {"1.2.840.10008.1.2.4.66", "JPEG Lossless, Hierarchical (Process 29)"},
    {"1.2.840.10008.1.2.4.70",
     "JPEG Lossless, Non-Hierarchical,First-Order Prediction (Process 14 [Selection Value 1])"},
    {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless Image Compression"},
    {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy (Near-Lossless) Image Compression"},
    {"1.2.840.10008.1.2.5", "RLE Lossless"},
    {"1.2.840.10008.1.1", "Verification SOP Class SOP Class"},
    {"1.2.840.10008.1.3.10", "Media Storage Directory Storage"},
    {"1.2.840.10008.1.9", "Basic Study Content Notification SOP Class"},
    {"1.2.840.10008.1.20.1", "Storage Commitment Push Model SOP Class"},
    {"1.2.840.10008.1.20.1.1", "Storage Commitment Push Model SOP Instance"},
    {"1.2.840.10008.1.20.2", "Storage Commitment Pull Model SOP Class"},
    {"1.2.840.10008.1.20.2.1", "Storage Commitment Pull Model SOP Instance"},
    {"1.2.840.10008.3.1.1.1", "DICOM Application Context Name Application Context Name"},
    {"1.2.840.10008.3.1.2.1.1", "Detached Patient Management SOP Class"},
    {"1.2.840.10008.3.1.2.1.4", "Detached Patient Management Meta SOP Class"},
    {"1.2.840.10008.3.1.2.2.1", "Detached Visit Management SOP Class"},
    {"1.2.840.10008.3.1.2.3.1", "Detached Study Management SOP Class"},
    {"1.2.840.10008.3.1.2.3.2", "Study Component Management SOP Class"},
    {"1.2.840.10008.3.1.2.3.3", "Modality Performed Procedure Step SOP Class"},
    {"1.2.840.10008.3.1.2.3.4", "Modality Performed Procedure Step Retrieve SOP Class"},
    {"1.2.840.10008.3.1.2.3.5", "Modality Performed Procedure Step Notification SOP Class"},
    {"1.2.840.10008.3.1.2.5.1", "Detached Results Management SOP Class"},
    {"1.2.840.10008.3.1.2.5.4", "Detached Results Management Meta SOP Class"},
    {"1.2.840.10008.3.1.2.5.5", "Detached Study Management Meta SOP Class"},
    {"1.2.840.10008.3.1.2.6.1", "Detached Interpretation Management SOP Class"},
    {"1.2.840.10008.5.1.1.1", "Basic Film Session SOP Class"},
    {"1.2.840.10008.5.1.1.2", "Basic Film Box SOP Class"},
    {"1.2.840.10008.5.1.1.4", "Basic Grayscale Image Box SOP Class"},
    {"1.2.840.10008.5.1.1.4.1", "Basic Color Image Box SOP Class"},
    {"1.2.840.10008.5.1.1.4.2", "Referenced Image Box SOP Class"},
    {"1.2.840.10008.5.1.1.9", "Basic Grayscale Print Management Meta SOP Class"},
    {"1.2.840.10008.5.1.1.9.1", "Referenced Grayscale Print Management Meta SOP Class"},
    {"1.2.840.10008.5.1.1.14", "Print Job SOP Class"},
    {"1.2.840.10008.5.1.1.15", "Basic Annotation Box SOP Class"},
    {"1.2.840.10008.5.1.1.16", "Printer SOP Class"},
    {"1.2.840.10008.5.1.1.16.376", "Printer Configuration Retrieval SOP Class"},
    {"1.2.840.10008.5.1.1.17", "Printer SOP Instance"},
    {"1.2.840.10008.5.1.1.17.376", "Printer Configuration Retrieval SOP Instance"},
    {"1.2.840.10008.5.1.1.18", "Basic Color Print Management Meta SOP Class"},
    {"1.2.840.10008.5.1.1.18.1", "Referenced Color Print Management Meta SOP Class"},
    {"1.2.840.10008.5.1.1.22", "VOI LUT Box SOP Class"},
    {"1.2.840.10008.5.1.1.23", "Presentation LUT SOP Class"},
    {"1.2.840.10008.5.1.1.24", "Image Overlay Box SOP Class"},
    {"1.2.840.10008.5.1.1.24.1", "Basic Print Image Overlay Box SOP Class"},
    {"1.2.840.10008.5.1.1.25", "Print Queue SOP Instance"},
    {"1.2.840.10008.5.1.1.26", "Print Queue Management SOP Class"},
    {"1.2.840.10008.5.1.1.27", "Stored Print Storage SOP Class"},
    {"1.2.840.10008.5.1.1.29", "Hardcopy Grayscale Image Storage SOP Class"},
    {"1.2.840.10008.5.1.1.30", "Hardcopy Color Image Storage SOP Class"},
    {"1.2.840.10008.5.1.1.31", "Pull Print Request SOP Class"},
    {"1.2.840.10008.5.1.1.32", "Pull Stored Print Management Meta SOP Class"},
    {"1.2.840.10008.5.1.4.1.1.1", "Computed Radiography Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.1.1", "Digital X-Ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.1.1", "Digital X-Ray Image Storage - For Processing"},
    {"1.2.840.10008.5.1.4.1.1.1.2", "Digital Mammography X-Ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.2.1", "Digital Mammography X-Ray Image Storage - For Processing"},
    {"1.2.840.10008.5.1.4.1.1.1.3", "Digital Intra-oral X-Ray Image Storage - For Presentation"},
    {"1.2.840.10008.5.1.4.1.1.1.3.1", "Digital Intra-oral X-Ray Image Storage - For Processing"},
    {"1.2.840.10008.5.1.4.1.1.2", "CT Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.3", "Ultrasound Multi-frame Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.3.1", "Ultrasound Multi-frame Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.4", "MR Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.5", "Nuclear Medicine Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.6", "Ultrasound Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.6.1", "Ultrasound Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.7", "Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.7.1", "Multi-frame Single Bit Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.7.2", "Multi-frame Grayscale Byte Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.7.3", "Multi-frame Grayscale Word Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.7.4", "Multi-frame True Color Secondary Capture Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.8", "Standalone Overlay Storage"},
    {"1.2.840.10008.5.1.4.1.1.9", "Standalone Curve Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.1.1", "12-lead ECG Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.1.2", "General ECG Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.1.3", "Ambulatory ECG Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.2.1", "Hemodynamic Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.3.1", "Cardiac Electrophysiology Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.9.4.1", "Basic Voice Audio Waveform Storage"},
    {"1.2.840.10008.5.1.4.1.1.10", "Standalone Modality LUT Storage"},
    {"1.2.840.10008.5.1.4.1.1.11", "Standalone VOI LUT Storage"},
    {"1.2.840.10008.5.1.4.1.1.11.1", "Grayscale Softcopy Presentation State Storage"},
    {"1.2.840.10008.5.1.4.1.1.12.1", "X-Ray Angiographic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.12.2", "X-Ray Radiofluoroscopic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.12.3", "X-Ray Angiographic Bi-Plane Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.20", "Nuclear Medicine Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1", "VL Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.2", "VL Multi-frame Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1.1", "VL Endoscopic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1.2", "VL Microscopic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1.3", "VL Slide-Coordinates Microscopic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.77.1.4", "VL Photographic Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.88.11", "Basic Text SR"},
    {"1.2.840.10008.5.1.4.1.1.88.22", "Enhanced SR"},
    {"1.2.840.10008.5.1.4.1.1.88.33", "Comprehensive SR"},
    {"1.2.840.10008.5.1.4.1.1.88.50", "Mammography CAD SR"},
    {"1.2.840.10008.5.1.4.1.1.88.59", "Key Object Selection Document"},
    {"1.2.840.10008.5.1.4.1.1.128", "Positron Emission Tomography Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.129", "Standalone PET Curve Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.1", "RT Image Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.2", "RT Dose Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.3", "RT Structure Set Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.4", "RT Beams Treatment Record Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.5", "RT Plan Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.6", "RT Brachy Treatment Record Storage"},
    {"1.2.840.10008.5.1.4.1.1.481.7", "RT Treatment Summary Record Storage"},
    {"1.2.840.10008.5.1.4.1.2.1.1", "Patient Root Query/Retrieve Information Model - FIND"},
    {"1.2.840.10008.5.1.4.1.2.1.2", "Patient Root Query/Retrieve Information Model - MOVE"},
    {"1.2.840.10008.5.1.4.1.2.1.3", "Patient Root Query/Retrieve Information Model - GET"},
    {"1.2.840.10008.5.1.4.1.2.2.1", "Study Root Query/Retrieve Information Model - FIND"},
    {"1.2.840.10008.5.1.4.1.2.2.2", "Study Root Query/Retrieve Information Model - MOVE"},
    {"1.2.840.10008.5.1.4.1.2.2.3", "Study Root Query/Retrieve Information Model - GET"},
    {"1.2.840.10008.5.1.4.1.2.3.1", "Patient/Study Only Query/Retrieve Information Model - FIND"},
    {"1.2.840.10008.5.1.4.1.2.3.2", "Patient/Study Only Query/Retrieve Information Model - MOVE"},
    {"1.2.840.10008.5.1.4.1.2.3.3", "Patient/Study Only Query/Retrieve Information Model - GET"},
    {"1.2.840.10008.5.1.4.31", "Modality Worklist Information Model - FIND"},
    {"1.2.840.10008.5.1.4.32.1", "General Purpose Worklist Information Model - FIND"},
    {"1.2.840.10008.5.1.4.32.2", "General Purpose Scheduled Procedure Step SOP Class"},
    {"1.2.840.10008.5.1.4.32.3", "General Purpose Performed Procedure Step SOP Class"},
    {"1.2.840.10008.5.1.4.32", "General Purpose Worklist Management Meta SOP Class"},
};

// The two-letter DICOM value representation codes, each stored with a terminator, hence three
// bytes per entry. That makes every entry usable as a C string, whereas a code read from an
// explicit VR stream is two bare characters and has to be compared by length or terminated first.
// The order is only roughly alphabetical: FL comes before FD, and the O codes and SQ are placed at
// the end. Search it from start to end, and do not take a position as a sort key.
const char vr[33][3] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                        "LT", "PN", "SH", "SL", "SS", "ST", "SV", "TM", "UC", "UI", "UL",
                        "UN", "UR", "US", "UT", "UV", "OB", "OD", "OF", "OL", "OW", "SQ"};

// Storage classes in the order that fixes their presentation context IDs: entry i has ID 2 * i +
// 1. Inserting or removing an entry shifts the ID of each later one by 2; a new entry placed
// before CT Image (index 21, ID 43) would move CT to 45. The UIDs are sorted as text, not by
// number, so the one ending in 1.1.20 comes before 1.1.3. The array is not const, and changing an
// entry at run time would change what GetContextID finds. Its strings are objects built at
// startup, so static constructors in other source files should not depend on them.
CStringA g_vPresentationContexts[69] = {
    "1.2.840.10008.5.1.4.1.1.1",        // Computed Radiography Image
    "1.2.840.10008.5.1.4.1.1.1.1",      // Digital X-Ray Image For Presentation
    "1.2.840.10008.5.1.4.1.1.1.1.1",    // Digital X-Ray Image For Processing
    "1.2.840.10008.5.1.4.1.1.1.2",      // Digital Mammography X-Ray Image For Presentation
    "1.2.840.10008.5.1.4.1.1.1.2.1",    // Digital Mammography X-Ray Image For Processing
    "1.2.840.10008.5.1.4.1.1.1.3",      // Digital Intra-oral X-Ray Image For Presentation
    "1.2.840.10008.5.1.4.1.1.1.3.1",    // Digital Intra-oral X-Ray Image For Processing
    "1.2.840.10008.5.1.4.1.1.10",       // Standalone Modality LUT
    "1.2.840.10008.5.1.4.1.1.104.1",    // Encapsulated PDF
    "1.2.840.10008.5.1.4.1.1.11",       // Standalone VOI LUT
    "1.2.840.10008.5.1.4.1.1.11.1",     // Grayscale Softcopy Presentation State
    "1.2.840.10008.5.1.4.1.1.11.2",     // Color Softcopy Presentation State
    "1.2.840.10008.5.1.4.1.1.11.3",     // Pseudo-Color Softcopy Presentation State
    "1.2.840.10008.5.1.4.1.1.11.4",     // Blending Softcopy Presentation State
    "1.2.840.10008.5.1.4.1.1.12.1",     // X-Ray Angiographic Image
    "1.2.840.10008.5.1.4.1.1.12.1.1",   // Enhanced XA Image
    "1.2.840.10008.5.1.4.1.1.12.2",     // X-Ray Radiofluoroscopic Image
    "1.2.840.10008.5.1.4.1.1.12.2.1",   // Enhanced XRF Image
    "1.2.840.10008.5.1.4.1.1.12.3",     // X-Ray Angiographic Bi-Plane Image
    "1.2.840.10008.5.1.4.1.1.128",      // Positron Emission Tomography Image
    "1.2.840.10008.5.1.4.1.1.129",      // Standalone PET Curve
    "1.2.840.10008.5.1.4.1.1.2",        // CT Image
    "1.2.840.10008.5.1.4.1.1.2.1",      // Enhanced CT Image
    "1.2.840.10008.5.1.4.1.1.20",       // Nuclear Medicine Image
    "1.2.840.10008.5.1.4.1.1.3",        // Ultrasound Multi-frame Image (retired)
    "1.2.840.10008.5.1.4.1.1.3.1",      // Ultrasound Multi-frame Image
    "1.2.840.10008.5.1.4.1.1.4",        // MR Image
    "1.2.840.10008.5.1.4.1.1.4.1",      // Enhanced MR Image
    "1.2.840.10008.5.1.4.1.1.4.2",      // MR Spectroscopy
    "1.2.840.10008.5.1.4.1.1.481.1",    // RT Image
    "1.2.840.10008.5.1.4.1.1.481.2",    // RT Dose
    "1.2.840.10008.5.1.4.1.1.481.3",    // RT Structure Set
    "1.2.840.10008.5.1.4.1.1.481.4",    // RT Beams Treatment Record
    "1.2.840.10008.5.1.4.1.1.481.5",    // RT Plan
    "1.2.840.10008.5.1.4.1.1.481.6",    // RT Brachy Treatment Record
    "1.2.840.10008.5.1.4.1.1.481.7",    // RT Treatment Summary Record
    "1.2.840.10008.5.1.4.1.1.481.8",    // RT Ion Plan
    "1.2.840.10008.5.1.4.1.1.481.9",    // RT Ion Beams Treatment Record
    "1.2.840.10008.5.1.4.1.1.5",        // Nuclear Medicine Image (retired)
    "1.2.840.10008.5.1.4.1.1.6",        // Ultrasound Image (retired)
    "1.2.840.10008.5.1.4.1.1.6.1",      // Ultrasound Image
    "1.2.840.10008.5.1.4.1.1.66",       // Raw Data
    "1.2.840.10008.5.1.4.1.1.66.1",     // Spatial Registration
    "1.2.840.10008.5.1.4.1.1.66.2",     // Spatial Fiducials
    "1.2.840.10008.5.1.4.1.1.66.3",     // Deformable Spatial Registration
    "1.2.840.10008.5.1.4.1.1.66.4",     // Segmentation
    "1.2.840.10008.5.1.4.1.1.67",       // Real World Value Mapping
    "1.2.840.10008.5.1.4.1.1.7",        // Secondary Capture Image
    "1.2.840.10008.5.1.4.1.1.7.1",      // Multi-frame Single Bit Secondary Capture Image
    "1.2.840.10008.5.1.4.1.1.7.2",      // Multi-frame Grayscale Byte Secondary Capture Image
    "1.2.840.10008.5.1.4.1.1.7.3",      // Multi-frame Grayscale Word Secondary Capture Image
    "1.2.840.10008.5.1.4.1.1.7.4",      // Multi-frame True Color Secondary Capture Image
    "1.2.840.10008.5.1.4.1.1.77.1.1",   // VL Endoscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.1.1", // Video Endoscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.2",   // VL Microscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.2.1", // Video Microscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.3",   // VL Slide-Coordinates Microscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.4",   // VL Photographic Image
    "1.2.840.10008.5.1.4.1.1.77.1.4.1", // Video Photographic Image
    "1.2.840.10008.5.1.4.1.1.77.1.5.1", // Ophthalmic Photography 8 Bit Image
    "1.2.840.10008.5.1.4.1.1.77.1.5.2", // Ophthalmic Photography 16 Bit Image
    "1.2.840.10008.5.1.4.1.1.77.1.5.3", // Stereometric Relationship
    "1.2.840.10008.5.1.4.1.1.9",        // Standalone Curve
    "1.2.840.10008.5.1.4.1.1.9.1.1",    // 12-lead ECG Waveform
    "1.2.840.10008.5.1.4.1.1.9.1.2",    // General ECG Waveform
    "1.2.840.10008.5.1.4.1.1.9.1.3",    // Ambulatory ECG Waveform
    "1.2.840.10008.5.1.4.1.1.9.2.1",    // Hemodynamic Waveform
    "1.2.840.10008.5.1.4.1.1.9.3.1",    // Cardiac Electrophysiology Waveform
    "1.2.840.10008.5.1.4.1.1.9.4.1",    // Basic Voice Audio Waveform
};

// Gives the number of rows in the transfer syntax table; valid row indexes run from 0 to this
// value minus 1.
int GetSyntaxTagsCount()
{
    // One row is 2 * 256 = 512 bytes, so 27 rows give 13824 / 512 = 27. Dividing by the size of a
    // row, not of a single string, is what counts pairs; dividing by syntax[0][0] would give 54.
    return static_cast<int>(sizeof(syntax) / sizeof(syntax[0]));
}

// Counts rows, not distinct UIDs: the repeated Verification entry is included, so the result is
// 140 although one UID occurs twice.
int GetUIDTagsCount()
{
    // Works because the complete array type is known here. On a pointer, such as an array passed
    // as a parameter, sizeof would measure the pointer and the quotient would be meaningless.
    return static_cast<int>(sizeof(uidtags) / sizeof(uidtags[0]));
}

// GetContextID uses this as its loop bound, so an entry added to the table is searched without
// touching the loop. The result must not exceed 128, because the highest ID that fits in a byte is
// 2 * 127 + 1 = 255.
int GetPresentationContextCount()
{
    // The string object's size cancels out, so the result is the number of entries, currently 69,
    // whatever the length of the texts.
    return static_cast<int>(sizeof(g_vPresentationContexts) / sizeof(g_vPresentationContexts[0]));
}

// Finds the presentation context ID for a storage class UID by its position in the table. DICOM
// requires these IDs to be odd numbers from 1 to 255, which the 2 * i + 1 rule satisfies: index 0
// gives 1, MR Image at index 26 gives 53, and the last entry at index 68 gives 137. Code that
// proposes these classes in an association has to number them by the same rule, otherwise the ID
// returned here would refer to another context.
unsigned char GetContextID(CStringA abstractSyntax)
{
    // A linear scan that stops at the first match. It does not rely on the table being sorted, but
    // the index it stops at determines the result, so the scan must run over the table in its
    // stored order.
    for (int i = 0; i < GetPresentationContextCount(); ++i)
    {
        // The whole UID has to match. Many entries are prefixes of others, such as
        // 1.2.840.10008.5.1.4.1.1.7 (ID 95) and the same UID followed by .1 (ID 97), so a prefix
        // comparison would pick the wrong class. A trailing null used as DICOM padding does no
        // harm, as strcmp stops there, but a trailing space makes the lookup fail. The cast keeps
        // its value while the index is at most 127; index 128 would give 257 and wrap to 1, the ID
        // of the first entry.
        if (strcmp(g_vPresentationContexts[i], abstractSyntax) == 0)
            return static_cast<unsigned char>(2 * i + 1);
    }
    // Zero is even and therefore never a valid context ID, so it can signal "not found". Callers
    // must test for it before using the result. An empty string ends here, and so do UIDs that are
    // known in uidtags but absent from the context table, for example Verification and the
    // query/retrieve models.
    return 0;
}
