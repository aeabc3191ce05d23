import QtQuick

// The white line pictures of the sign-in and onboarding pages, drawn for this application: "person"
// (a person in a circle with a check badge), "screen" (a dashed frame with a record dot), "cursor" (an
// arrow with click rings), "camera" and "microphone".
Canvas {
    id: symbol

    property string kind: "person"

    implicitWidth: 52
    implicitHeight: 46
    opacity: 0.92

    onKindChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        ctx.strokeStyle = "white";
        ctx.fillStyle = "white";
        ctx.lineWidth = 2.4;
        ctx.lineJoin = "round";
        ctx.lineCap = "round";
        const cx = width / 2, cy = height / 2;
        if (kind === "person") {
            ctx.beginPath();
            ctx.arc(cx - 2, cy, 19, 0, Math.PI * 2);
            ctx.stroke();
            ctx.beginPath();
            ctx.arc(cx - 2, cy - 5, 6.5, 0, Math.PI * 2);
            ctx.fill();
            ctx.beginPath();
            ctx.arc(cx - 2, cy + 15, 12, Math.PI * 1.15, Math.PI * 1.85);
            ctx.lineWidth = 7;
            ctx.stroke();
            // The badge: a filled disc with the check cut out.
            ctx.beginPath();
            ctx.arc(cx + 15, cy + 13, 9, 0, Math.PI * 2);
            ctx.fill();
            ctx.strokeStyle = "black";
            ctx.lineWidth = 2.2;
            ctx.beginPath();
            ctx.moveTo(cx + 11, cy + 13);
            ctx.lineTo(cx + 14, cy + 16);
            ctx.lineTo(cx + 19.5, cy + 9.5);
            ctx.stroke();
        } else if (kind === "screen") {
            ctx.setLineDash([4, 3]);
            ctx.strokeRect(4, 6, width - 8, height - 12);
            ctx.setLineDash([]);
            ctx.beginPath();
            ctx.arc(width - 10, height - 11, 7, 0, Math.PI * 2);
            ctx.fill();
        } else if (kind === "cursor") {
            // The arrow's tip sits a little left of the middle; three short rays around it are the click.
            const tx = cx - 2, ty = 12;
            ctx.beginPath();
            ctx.moveTo(tx, ty);
            ctx.lineTo(tx, ty + 27);
            ctx.lineTo(tx + 7, ty + 20);
            ctx.lineTo(tx + 12, ty + 31);
            ctx.lineTo(tx + 16, ty + 29);
            ctx.lineTo(tx + 11, ty + 18);
            ctx.lineTo(tx + 20, ty + 18);
            ctx.closePath();
            ctx.fill();
            ctx.lineWidth = 2.2;
            ctx.beginPath();
            ctx.moveTo(tx - 5, ty - 1);
            ctx.lineTo(tx - 11, ty - 3);
            ctx.moveTo(tx - 3, ty - 5);
            ctx.lineTo(tx - 7, ty - 10);
            ctx.moveTo(tx + 2, ty - 5);
            ctx.lineTo(tx + 3, ty - 11);
            ctx.stroke();
        } else if (kind === "camera") {
            ctx.beginPath();
            ctx.roundedRect(3, 11, 32, 24, 5, 5);
            ctx.fill();
            ctx.beginPath();
            ctx.moveTo(37, 19);
            ctx.lineTo(49, 12);
            ctx.lineTo(49, 34);
            ctx.lineTo(37, 27);
            ctx.closePath();
            ctx.fill();
        } else if (kind === "microphone") {
            ctx.beginPath();
            ctx.roundedRect(cx - 7, 3, 14, 24, 7, 7);
            ctx.fill();
            ctx.beginPath();
            ctx.arc(cx, 19, 12, 0, Math.PI);
            ctx.stroke();
            ctx.beginPath();
            ctx.moveTo(cx, 31);
            ctx.lineTo(cx, 40);
            ctx.moveTo(cx - 7, 41);
            ctx.lineTo(cx + 7, 41);
            ctx.stroke();
        }
    }
}
