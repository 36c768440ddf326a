// A window on a card of a few files, its preview planned: the rows as the
// user sees them.
#pragma once

#include <QtTest/QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "main_form_fixture.h"

namespace ff::test {

class CardPreviewTest : public MainFormTest {
 protected:
  void Card(const std::string& name, const std::string& content, int minute) {
    test::WriteFile(dir_ / ("card/" + name), content);
    test::SetTime(dir_ / ("card/" + name), test::UtcInstant(2008, 5, 7, 10, minute));
  }
  // The form on the card, files named by name and counter, planned.
  TMainForm& Ready() {
    TMainForm& form = Form();
    dialogs_.folderAnswers = {{true, dir_ / "card"}, {true, dir_ / "archive"}};
    Browse(*form.edtFrom);
    Browse(*form.edtTo);
    form.edtSearchPattern->setText("*.JPG;*.CR2");
    SelectVariable("File.Filename");
    form.btnFileAddValue->click();
    form.show();
    Settle(form);
    return form;
  }
  static void Settle(TMainForm& form) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.preview->Current(); }, 10'000));
  }
  // Every file row: name on the card, target, state, ticked.
  static std::vector<std::string> Rows(const CardPreview& preview) {
    std::vector<std::string> rows;
    for (QTreeWidgetItemIterator it(preview.tvFiles); *it; ++it) {
      if ((*it)->data(0, Qt::UserRole).toString().isEmpty()) continue;
      rows.push_back(((*it)->text(0) + "|" + (*it)->text(2) + "|" + (*it)->text(3)).toStdString() +
                     ((*it)->checkState(0) == Qt::Checked ? "|x" : "|"));
    }
    // A raw and its JPEG of one moment come in the order the scan found them.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

}  // namespace ff::test
