/*
 * Checks the list that holds a frame's annotations: creating and inserting them, finding them by
 * index, ID, point or element, and editing the selected one. The image size is set first, because
 * annotations take their parent rectangle from it. Create calls build a shape from points or text,
 * whereas insert calls store a selected copy of a given annotation under the same ID. Deleting by
 * ID moves the selection to the last entry that remains.
 */
#include "dicom/CDicomTag.h"
#include "series/CAnnotations.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

unsigned SelectedCount(const CAnnotations& list)
{
    unsigned n = 0;
    for (unsigned long i = 0; i < list.GetAnnotationCount(); ++i)
        n += list.GetAnnotation(i)->IsSelected() ? 1 : 0;
    return n;
}

} // namespace

TEST(CAnnotations, ImageSizeChanges)
{
    // Losing a single pixel in either direction empties the list. An equal or larger size keeps
    // the annotation and gives it the new parent rectangle.
    struct
    {
        unsigned width, height;
        unsigned long kept;
    } cases[] = {{512, 512, 1}, {511, 512, 0}, {512, 511, 0}, {600, 600, 1}};
    for (const auto& c : cases)
    {
        CAnnotations list;
        list.SetImageSizes(512, 512);
        list.CreateArrowAnnotation(CPoint(1, 1), CPoint(20, 20));
        list.SetImageSizes(c.width, c.height);
        ASSERT_EQ(list.GetAnnotationCount(), c.kept) << c.width << "x" << c.height;
        if (c.kept != 0)
        {
            // The UL suffix matters: a plain 0 is also a null pointer constant and would be
            // ambiguous with the element overload.
            EXPECT_EQ(list.GetAnnotation(0UL)->GetParentRect(),
                      CRect(0, 0, static_cast<int>(c.width), static_cast<int>(c.height)));
        }
    }
}

TEST(CAnnotations, CreatedShapes)
{
    CAnnotations list;
    list.SetImageSizes(100, 100);
    CAnnotation* distance = list.CreateDistanceAnnotation(CPoint(0, 0), CPoint(3, 4));
    // No spacing is set, so this is the pixel count of 5 + 1, printed with two decimals.
    EXPECT_STREQ(distance->GetText(), "6.00");
    EXPECT_FALSE(distance->IsSelected());
    CAnnotation* text = list.CreateTextAnnotation("note");
    EXPECT_EQ(text->GetID(), 0u);
    EXPECT_EQ(text->GetParentRect(), CRect(0, 0, 100, 100));
    CAnnotation* angle = list.CreateAngleAnnotation(CPoint(0, 0), CPoint(10, 0), CPoint(0, 10));
    EXPECT_STREQ(angle->GetText(), "90.0");
    // The result is the type of the annotation that was hit, or 0 for none.
    EXPECT_EQ(list.IsInsideAnnotation(CPoint(10, 0)), _MANNOTATION::ANGLE);
    EXPECT_EQ(list.IsInsideAnnotation(CPoint(70, 70)), 0);
}

TEST(CAnnotations, InsertedCopiesStayIndependent)
{
    CAnnotation source(_MANNOTATION::ARROW);
    source.SetPoint(0, 5, 5);
    source.SetPoint(1, 40, 5);
    source.SetColor(_MRGBQUAD::FromUInt(0x0000FF));

    CAnnotations one;
    one.SetImageSizes(64, 64);
    CAnnotation* arrow = one.InsertArrowAnnotation(source);
    EXPECT_NE(arrow, &source);
    EXPECT_TRUE(arrow->IsSelected());
    EXPECT_EQ(arrow->GetID(), source.GetID());
    EXPECT_EQ(arrow->GetColor().ToUInt(), 0x0000FFu);
    EXPECT_EQ(arrow->GetParentRect(), CRect(0, 0, 64, 64));
    EXPECT_FALSE(source.IsSelected());

    // Held by pointer so that the second list can be destroyed early. The copies in the first list
    // must still be readable after that.
    auto two = std::make_unique<CAnnotations>();
    CAnnotation* a = one.InsertAnnotation(&source);
    CAnnotation* b = two->InsertAnnotation(&source);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetID(), b->GetID());
    EXPECT_EQ(SelectedCount(one), 1u);
    EXPECT_TRUE(a->IsSelected());
    two.reset();
    EXPECT_EQ(one.GetAnnotationByID(source.GetID()), arrow); // the first of the two copies
    EXPECT_EQ(a->GetPoint(1), CPoint(40, 5));
}

TEST(CAnnotations, DeleteByIdSelectsTheLast)
{
    // The created annotations start unselected, so the unknown ID shows that the last one is
    // selected even when nothing was removed. Deleting index 2 leaves index 1 as the last.
    struct
    {
        int deleted; // index of the annotation whose ID is deleted; -1 for an unknown ID
        unsigned long remaining;
    } cases[] = {{0, 2}, {2, 2}, {-1, 3}};
    for (const auto& c : cases)
    {
        CAnnotations list;
        list.SetImageSizes(100, 100);
        CAnnotation* created[3] = {list.CreateArrowAnnotation(CPoint(1, 1), CPoint(9, 9)),
                                   list.CreateDistanceAnnotation(CPoint(1, 1), CPoint(9, 9)),
                                   list.CreateAngleAnnotation(CPoint(1, 1), CPoint(9, 9), CPoint(1, 9))};
        // Read before the deletion, because the list then drops the annotation behind the pointer.
        const unsigned id = c.deleted >= 0 ? created[c.deleted]->GetID() : 0xFFFFFFF0u;
        list.DeleteAnnotation(id);
        ASSERT_EQ(list.GetAnnotationCount(), c.remaining);
        EXPECT_EQ(list.GetAnnotationByID(id), nullptr);
        EXPECT_TRUE(list.GetAnnotation(c.remaining - 1)->IsSelected());
        EXPECT_EQ(SelectedCount(list), 1u);
    }
    // Kept out of the table because an empty list has no last entry to select, and remaining - 1
    // would wrap around.
    CAnnotations single;
    const unsigned id = single.CreateArrowAnnotation(CPoint(1, 1), CPoint(9, 9))->GetID();
    single.DeleteAnnotation(id);
    EXPECT_EQ(single.GetAnnotationCount(), 0u);
}

TEST(CAnnotations, LookupsAndEditsOfTheSelected)
{
    CAnnotations list;
    list.SetImageSizes(100, 100);
    CAnnotation* first = list.CreateArrowAnnotation(CPoint(10, 10), CPoint(50, 10));
    CAnnotation* second = list.CreateArrowAnnotation(CPoint(10, 10), CPoint(10, 50));
    first->CalculateBoundaryPolygon(20);
    second->CalculateBoundaryPolygon(20);
    EXPECT_EQ(list.GetAnnotation(CPoint(10, 10)), first); // overlapping: the one inserted first

    list.SelectAnnotation(second);
    // The list sets the offset instead of adding to it: the second identical call leaves (10,20),
    // not (20,40). CAnnotation::OffsetAnnotation accumulates.
    list.OffsetAnnotation(10, 20);
    list.OffsetAnnotation(10, 20);
    EXPECT_EQ(second->GetOffsetX(), 10);
    EXPECT_EQ(second->GetOffsetY(), 20);
    EXPECT_EQ(first->GetOffsetX(), 0);
    list.ChangeAnnotationColor(_MRGBQUAD::FromUInt(0x112233));
    EXPECT_EQ(second->GetColor().ToUInt(), 0x112233u);
    EXPECT_NE(first->GetColor().ToUInt(), 0x112233u);
    list.SelectAnnotation(nullptr);
    EXPECT_EQ(SelectedCount(list), 0u);

    CDicomTag element(0x0010, 0x0010);
    CAnnotation* text = list.CreateTextAnnotation("name");
    text->SetTag(&element);
    EXPECT_EQ(list.GetAnnotation(&element), text);
    EXPECT_EQ(list.GetAnnotation(0x0010, 0x0010), text);
    // Clearing the flag is enough to hide the text from both element lookups.
    text->SetConnectedWithTag(false);
    EXPECT_EQ(list.GetAnnotation(&element), nullptr);
    EXPECT_EQ(list.GetAnnotation(0x0010, 0x0010), nullptr);
    EXPECT_EQ(list.GetAnnotation(static_cast<CDicomTag*>(nullptr)), nullptr);
    EXPECT_EQ(list.GetAnnotation(99UL), nullptr);
}
