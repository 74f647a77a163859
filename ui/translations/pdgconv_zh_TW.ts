<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>Messages</name>
    <message>
        <source>Cannot read the page %1: %2</source>
        <translation>無法讀取頁面 %1：%2</translation>
    </message>
    <message>
        <source>Cannot find %1: %2</source>
        <translation>找不到 %1：%2</translation>
    </message>
    <message>
        <source>Cannot read the folder %1: %2</source>
        <translation>無法讀取資料夾 %1：%2</translation>
    </message>
    <message>
        <source>%1 and %2 would both be written to %3</source>
        <translation>%1 和 %2 都會寫入 %3</translation>
    </message>
    <message>
        <source>Cannot write %1: it is the page file %2 itself</source>
        <translation>無法寫入 %1：它就是頁面檔案 %2 本身</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2</source>
        <translation>無法建立資料夾 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write into the folder %1: %2</source>
        <translation>無法寫入資料夾 %1：%2</translation>
    </message>
    <message>
        <source>Cannot create file %1: %2</source>
        <translation>無法建立檔案 %1：%2</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>無法寫入 %1：%2</translation>
    </message>
    <message>
        <source>Stream write error: %1</source>
        <translation>寫入錯誤：%1</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>「%1」不是有效的整數值</translation>
    </message>
    <message>
        <source>Gave up waiting for %1 after %2 seconds</source>
        <translation>等待%1超過 %2 秒，已放棄</translation>
    </message>
    <message>
        <source>the page of %1</source>
        <translation>%1 的頁面</translation>
    </message>
    <message>
        <source>strip %1 of %2</source>
        <translation>%2 的第 %1 條</translation>
    </message>
    <message>
        <source>Unsupported clipboard format</source>
        <translation>不支援的剪貼簿格式</translation>
    </message>
    <message>
        <source>Cannot open clipboard</source>
        <translation>無法開啟剪貼簿</translation>
    </message>
    <message>
        <source>Out of system resources</source>
        <translation>系統資源不足</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁碟已滿</translation>
    </message>
    <message>
        <source>it is a link, which is not followed</source>
        <translation>它是連結，不會跟隨</translation>
    </message>
    <message>
        <source>the %1 data is damaged or cut short</source>
        <translation>%1 資料已損壞或不完整</translation>
    </message>
    <message>
        <source>unsupported %1: %2</source>
        <translation>不支援的 %1：%2</translation>
    </message>
    <message>
        <source>it is not a page image of a known format</source>
        <translation>它不是已知格式的頁面影像</translation>
    </message>
    <message>
        <source>it is %1, which pdgconv does not read</source>
        <translation>它是 %1，pdgconv 無法讀取</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>檔案是空的</translation>
    </message>
    <message>
        <source>the file changed while it was read</source>
        <translation>讀取期間檔案已變更</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>記憶體不足</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>它是資料夾</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是一般檔案</translation>
    </message>
    <message>
        <source>the file is larger than %1 MiB</source>
        <translation>檔案大於 %1 MiB</translation>
    </message>
    <message>
        <source>%1.</source>
        <comment>a message ending in a full stop</comment>
        <translation>%1。</translation>
    </message>
</context>
<context>
    <name>pdgconv::AboutWindow</name>
    <message>
        <source>about</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Note: This program reads PDG pages whose bytes are JPEG, PNG, TIFF, BMP, GIF or PNM images, and needs no other program.</source>
        <translation>注意：本程式可讀取內容為 JPEG、PNG、TIFF、BMP、GIF 或 PNM 影像的 PDG 頁面，不需要其他程式。</translation>
    </message>
    <message>
        <source>pdgconv %1: PDG pages to BMP and JPEG, by the pdgconv developers.</source>
        <translation>pdgconv %1：將 PDG 頁面轉換為 BMP 和 JPEG，由 pdgconv 開發者編寫。</translation>
    </message>
</context>
<context>
    <name>pdgconv::Dialogs</name>
    <message>
        <source>PDG files (*.pdg)</source>
        <translation>PDG 檔案 (*.pdg)</translation>
    </message>
</context>
<context>
    <name>pdgconv::MainWindow</name>
    <message>
        <source>E&amp;xit</source>
        <translation>結束(&amp;X)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>bit format</source>
        <translation>色彩位元數</translation>
    </message>
    <message>
        <source>monochrome</source>
        <translation>單色</translation>
    </message>
    <message>
        <source>256 color</source>
        <translation>256 色</translation>
    </message>
    <message>
        <source>24 bit</source>
        <translation>24 位元</translation>
    </message>
    <message>
        <source>compressionquality: (1-100)</source>
        <translation>壓縮品質：(1-100)</translation>
    </message>
    <message>
        <source>maximum compression&lt;-------&gt;best quality</source>
        <translation>最大壓縮&lt;-------&gt;最佳品質</translation>
    </message>
    <message>
        <source>white threshold:</source>
        <translation>白色臨界值：</translation>
    </message>
    <message>
        <source>Monochrome pages keep white only pure white, the pixels from this gray level up (1 to 254), or from a level found for each page (auto)</source>
        <translation>單色頁面中保留為白色的：只有純白，從此灰階（1 至 254）起的像素，或從為每頁求出的灰階起的像素（自動）</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>輸出位置</translation>
    </message>
    <message>
        <source>&amp;Convert All</source>
        <translation>全部轉換(&amp;C)</translation>
    </message>
    <message>
        <source>Convert &amp;Selected</source>
        <translation>轉換所選(&amp;S)</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>新增(&amp;A)</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>新增資料夾</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>移除(&amp;R)</translation>
    </message>
    <message>
        <source>Re&amp;move all</source>
        <translation>全部移除(&amp;M)</translation>
    </message>
    <message>
        <source>Browse folder</source>
        <translation>瀏覽資料夾</translation>
    </message>
    <message>
        <source>%1 - %2 of %3</source>
        <translation>%1 - 第 %2 個，共 %3 個</translation>
    </message>
</context>
<context>
    <name>pdgconv::ThresholdBox</name>
    <message>
        <source>auto</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>pure white</source>
        <translation>純白</translation>
    </message>
</context>
</TS>
